#include "orvanetv/message_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

MessageCard::MessageCard(QWidget *parent) : QDialog(parent)
{
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_heading = new QLabel(this);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    layout->addWidget(m_title);
    layout->addWidget(m_heading);
    layout->addWidget(m_text);
    auto *buttons = new QHBoxLayout;
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_ok = new QPushButton(tr("OK"), this);
    m_ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { slot_notificationResponse(true); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { slot_notificationResponse(false); });
}

void MessageCard::setMessage(QString title, QString heading, QString text, bool showCancel, bool showOk, bool,
                             QString cancelText, QString okText)
{
    setWindowTitle(title);
    m_title->setText(title);
    m_heading->setText(heading);
    m_text->setText(text);
    m_cancel->setVisible(showCancel);
    m_ok->setVisible(showOk);
    if (!cancelText.isEmpty())
        m_cancel->setText(cancelText);
    if (!okText.isEmpty())
        m_ok->setText(okText);
}

void MessageCard::slot_notificationResponse(bool accepted) { done(accepted ? 1 : 0); }
