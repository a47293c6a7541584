#pragma once

#include <QGraphicsWidget>
#include <QString>

// Base of every screen's graphics widget: frameless and named. The
// full-screen view masks its window to the visible ones.
class BaseView : public QGraphicsWidget
{
    Q_OBJECT

public:
    explicit BaseView(const QString &name = QString(), QGraphicsWidget *parent = nullptr);

    QString name() const { return m_name; }

private:
    QString m_name;
};
