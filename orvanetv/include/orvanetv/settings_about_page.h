#pragma once

#include "orvanetv/content_page.h"

#include <QFont>

class OvTextBrowser;
class QGridLayout;
class QLabel;

// The about text: release notes with the version, then the theme's
// "intro/about.html" and "intro/legalNotice.html".
class SettingsAboutPage : public ContentPage
{
    Q_OBJECT

public:
    explicit SettingsAboutPage(const QString &version, QWidget *parent = nullptr);

    QLabel *versionLabel() const { return m_versionLabel; }
    OvTextBrowser *aboutBox() const { return m_aboutBox; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void appendFile(const QString &directory, const QString &name);
    void layoutContent();

    QGridLayout *m_layout;
    QLabel *m_versionLabel;
    OvTextBrowser *m_aboutBox;
    QFont m_font;
};
