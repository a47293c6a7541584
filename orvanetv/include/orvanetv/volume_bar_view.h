/*
 * Keeps a volume overlay in a graphics scene apart from the real audio state. The view holds a
 * pending volume beside the committed one, with a timer between them, and reports wishes through
 * its signals; the owner feeds the result back through the setters. The mute button is a push
 * button wrapped in a graphics proxy, and the level from iconLevel is the position of the icon to
 * show. Child items start as null pointers, and isLayoutBuilt tells whether the layout has been
 * made.
 */
#pragma once

#include "orvanetv/view.h"

#include <QGraphicsProxyWidget>
#include <QIcon>
#include <QList>
#include <QPushButton>

class Action;
class Properties;
class QGraphicsAnchorLayout;
class QGraphicsLinearLayout;
class QGraphicsSvgItem;
class QGraphicsTextItem;
class QSlider;
class QTimer;
class Separator;
class TextIconButton;

// The push button inside the mute button: one icon per volume level.
class VolumeIconButtonLogic : public QPushButton
{
    Q_OBJECT

public:
    // The order of iconIds matters, because an icon is picked by its position in the list.
    // iconLevel gives 0 to 4, so five ids cover its range, with the muted icon first.
    VolumeIconButtonLogic(const QStringList &iconIds, const QString &iconFile, QWidget *parent = nullptr);
    void setIconIndex(int index);
    int iconIndex() const { return m_index; }

private:
    QList<QIcon> m_icons;
    int m_index = 0;
};

// The mute button of the volume bar, its icon following the level.
class VolumeIconButton : public QGraphicsProxyWidget
{
    Q_OBJECT

public:
    VolumeIconButton(const QStringList &iconIds, const QString &iconFile, QGraphicsWidget *parent = nullptr);
    virtual void setButtonMinimumSize(qreal width, qreal height);
    virtual void setLevel(int index);
    VolumeIconButtonLogic *logic() const { return m_logic; }

signals:
    void clicked(bool checked);

public slots:
    void onClick(bool checked);

private:
    // A widget embedded in a graphics proxy belongs to the proxy, so the button goes with it and
    // needs no delete of its own.
    VolumeIconButtonLogic *m_logic;
};

// The vertical volume overlay: percentage, slider with a handle image, and
// mute, audio-language and subtitle buttons. It only reports what the user
// asks for; the owner answers with the real state.
class VolumeBarView : public View
{
    Q_OBJECT

public:
    explicit VolumeBarView(QGraphicsWidget *parent = nullptr);

    void buildLayout();
    void setAnimated(bool animated) { m_animated = animated; }
    bool isAnimated() const { return m_animated; }
    // show() and hide() of QGraphicsItem are not virtual: a call through a QGraphicsItem pointer
    // goes past these two, so callers need the View or VolumeBarView type.
    void show() override;
    void hide() override;
    // Setting a QSlider to a new value makes it emit valueChanged; moveSlider lets a caller change
    // the volume without moving the slider, as when the slider itself was the source.
    void setVolume(int volume, bool moveSlider);
    void setCurrentVolume(int volume);
    void setMuted(bool muted);
    bool isMuted() const { return m_muted; }
    void stepUp();
    void stepDown();
    void setAnchorPoint(int x, int y);
    void reposition();

    // Icon index for a committed volume: 0 muted, else 1 to 4.
    static int iconLevel(int volume, bool muted);

    int committedVolume() const { return m_committed; }
    int pendingVolume() const { return m_pending; }
    bool isLayoutBuilt() const { return m_layoutBuilt; }
    QSlider *slider() const { return m_slider; }
    QString labelText() const;
    VolumeIconButton *muteButton() const { return m_muteButton; }
    TextIconButton *audioButton() const { return m_audioButton; }
    TextIconButton *subtitleButton() const { return m_subtitleButton; }
    QGraphicsWidget *handleHolder() const { return m_handleHolder; }
    QTimer *commitTimer() const { return m_commitTimer; }

signals:
    void sendStateMachineSignal(QString);
    void signal_volumeChanged(int volume);
    void signal_mute(bool muted);
    void signal_open_settings(int kind);
    void signal_handleAction(Action *action);

public slots:
    void stateMachineEnd();
    void stateMachineEventReceived(QString);
    void opacityAnimationFinished();
    void muteVolumeButtonClicked(bool);
    void volumeSliderValueChanged(int value);
    void updateVolume();
    void slot_audioButtonClicked(bool);
    void slot_subtitleButtonClicked(bool);

protected:
    bool event(QEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

private:
    TextIconButton *createIconButton(int buttonId, const QString &iconId, const QString &objectName, int width,
                                     int height);
    void buildStateMachine();
    void updateLabel();
    void updateHandle();
    void updateIcon();
    // The commit timer runs only while a change waits.
    void commitLater();
    void emitWheelAction(int delta);

    Properties *m_properties;
    QGraphicsLinearLayout *m_mainLayout = nullptr;
    QGraphicsAnchorLayout *m_topArea = nullptr;
    QGraphicsAnchorLayout *m_middleArea = nullptr;
    QGraphicsAnchorLayout *m_bottomArea = nullptr;
    QGraphicsWidget *m_topWidget = nullptr;
    QGraphicsWidget *m_middleWidget = nullptr;
    QGraphicsWidget *m_bottomWidget = nullptr;
    // Text and SVG items are not layout items, so the label and the handle image need a widget of
    // their own to take part in a layout.
    QGraphicsWidget *m_labelHolder = nullptr;
    QGraphicsWidget *m_emptyWidget = nullptr;
    QGraphicsTextItem *m_label = nullptr;
    QGraphicsWidget *m_handleHolder = nullptr;
    QGraphicsSvgItem *m_handleImage = nullptr;
    VolumeIconButton *m_muteButton = nullptr;
    TextIconButton *m_audioButton = nullptr;
    TextIconButton *m_subtitleButton = nullptr;
    Separator *m_separator = nullptr;
    QSlider *m_slider = nullptr;
    QGraphicsProxyWidget *m_sliderProxy = nullptr;
    QTimer *m_commitTimer = nullptr;
    int m_anchorX = 0;
    int m_anchorY = 0;
    int m_left = 0;
    int m_top = 0;
    // Minus one is no real volume, so the first one committed differs from it, even 0.
    int m_committed = -1;
    int m_pending = 0;
    bool m_animated = false;
    bool m_layoutBuilt = false;
    bool m_muted = false;
};
