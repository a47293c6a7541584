#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// A modal question: title, heading, text and OK / Cancel. exec() answers 1
// for OK and 0 for Cancel or any other way of closing it.
class MessageCard : public QDialog
{
    Q_OBJECT

public:
    explicit MessageCard(QWidget *parent = nullptr);

    void setMessage(QString title, QString heading, QString text, bool showCancel, bool showOk, bool showIcon,
                    QString cancelText, QString okText);

public slots:
    void slot_notificationResponse(bool accepted);

private:
    QLabel *m_title = nullptr;
    QLabel *m_heading = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_ok = nullptr;
};
