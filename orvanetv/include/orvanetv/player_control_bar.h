/*
 * Puts playback controls in a graphics scene and passes messages both ways between them and the
 * player. User input enters through the button slots, the slider slots and the event overrides,
 * and requests leave through signal_handleAction; playback state comes back through the public
 * slots for pause, start and position. The bar keeps its own slider value, times and track
 * geometry as shared state for its methods. Ordinary widgets such as the slider enter the scene
 * through proxies.
 */
#pragma once

#include "orvanetv/basic_bar.h"

#include <QIcon>
#include <QList>
#include <QSlider>

class Action;
class Properties;
class ProgressBarLogic;
class QGraphicsAnchorLayout;
class QGraphicsLinearLayout;
class QGraphicsPixmapItem;
class QGraphicsProxyWidget;
class Separator;
class TextArea;
class TextIconButton;

// The bottom bar of playback and time-shift: play/pause, backward, a seek
// area (position, slider over a played / available / unavailable track,
// duration), forward and back. Everything the user does becomes an Action.
class PlayerControlBar : public BasicBar
{
    Q_OBJECT

public:
    // The seek slider: a click on the track away from the handle jumps there.
    class PlayerSlider : public QSlider
    {
    public:
        // There is no Q_OBJECT in this class, so Qt's meta-object system sees a plain QSlider; new
        // signals or slots would need the macro.
        explicit PlayerSlider(QWidget *parent = nullptr) : QSlider(Qt::Horizontal, parent) {}
        void setTrackMargin(int margin) { m_margin = margin; }
        int trackMargin() const { return m_margin; }

    protected:
        void mousePressEvent(QMouseEvent *event) override;

    private:
        int m_margin = 0;
    };

    // Sets how finely a seek can land: if the full range stands for a 3600 second track, one step
    // is 0.036 s, well below the whole seconds in which times are formatted.
    static constexpr int kSliderMaximum = 100000;

    explicit PlayerControlBar(QGraphicsWidget *parent = nullptr);

    void createButtons();
    void setButtons(const QList<TextIconButton *> &buttons);
    // Returns a copy of the list but the same button pointers: reordering the result leaves the
    // bar alone, changing a button does not.
    QList<TextIconButton *> buttons() const { return m_buttons; }
    void setResumeThreshold(int threshold) { m_resumeThreshold = threshold; }
    void handleAction(Action *action);
    void show() override;
    void buildLayout();
    void barGeometryChanged(int width, int sceneHeight) override;

    // "m:ss" below an hour, else "H:mm:ss" with the hours counting on past a day.
    static QString formatTime(uint seconds);
    // Share of the track right of the unavailable start that can be played.
    static double availableFraction(uint duration, uint availableStart, uint availableEnd);
    // Slider value of a click at x on a slider of that width and track margin.
    static int trackClickValue(int x, int width, int margin);

    bool isPaused() const { return m_paused; }
    int focusIndex() const { return m_focusIndex; }
    // Reads the bar's own number, not m_slider->value(), so code that moves the slider must keep
    // both in step.
    int sliderValue() const { return m_sliderValue; }
    PlayerSlider *slider() const { return m_slider; }
    TextIconButton *playButton() const { return m_playButton; }
    TextArea *positionLabel() const { return m_positionLabel; }
    TextArea *durationLabel() const { return m_durationLabel; }
    ProgressBarLogic *unavailableBar() const { return m_unavailableBar; }
    ProgressBarLogic *progressBar() const { return m_progressBar; }
    ProgressBarLogic *bufferBar() const { return m_bufferBar; }
    QGraphicsProxyWidget *unavailableBarProxy() const { return m_unavailableProxy; }
    QGraphicsProxyWidget *progressBarProxy() const { return m_progressProxy; }
    QGraphicsProxyWidget *bufferBarProxy() const { return m_bufferProxy; }
    QGraphicsWidget *handle() const { return m_handle; }
    QGraphicsWidget *seekArea() const { return m_seekArea; }
    int trackWidth() const { return m_trackWidth; }
    double lastAvailableFraction() const { return m_fraction; }

signals:
    // Carries a raw pointer, so over a queued connection the Action must still exist when the
    // receiver runs.
    void signal_handleAction(Action *action);

public slots:
    void slot_pauseButtonClicked();
    void slot_backwardButtonClicked();
    void slot_forwardButtonClicked();
    void slot_backButtonClicked();
    void slot_pauseStateChanged(bool paused);
    void slot_setInitialFocusedButton();
    void slot_playbackStarted(bool started);
    // The arguments are unsigned: a difference such as position - availableStart wraps to a huge
    // number when position is the smaller, so compare before subtracting.
    void slot_updatePlayerControl(uint position, uint duration, uint availableStart, uint availableEnd);

private slots:
    void slot_sliderMoved(int value);
    // Qt's sliderReleased signal carries no value, so the place to seek to must be read from the
    // slider or from kept state.
    void slot_sliderReleased();

protected:
    bool event(QEvent *event) override;
    void wheelEvent(QGraphicsSceneWheelEvent *event) override;

private:
    void emitAction(int type, const QVariant &data = QVariant());
    void setPaused(bool paused);
    void showSliderValue(int value);
    void updateBars(int value, double fraction);
    void placeTimeLabels();
    void setLabelText(TextArea *label, const QString &text);
    void placeUnavailableBar(int width);
    void focusPrevious();
    void focusNext();
    void clickFocused();
    void focusButton(int index);

    // Has no initialiser, unlike the pointers below, so the constructor must set it before
    // anything reads it.
    Properties *m_properties;
    QList<TextIconButton *> m_buttons;
    TextIconButton *m_playButton = nullptr;
    QList<Separator *> m_separators;
    QGraphicsLinearLayout *m_layout = nullptr;
    QGraphicsWidget *m_seekArea = nullptr;
    QGraphicsAnchorLayout *m_seekLayout = nullptr;
    ProgressBarLogic *m_unavailableBar = nullptr;
    ProgressBarLogic *m_progressBar = nullptr;
    ProgressBarLogic *m_bufferBar = nullptr;
    QGraphicsProxyWidget *m_unavailableProxy = nullptr;
    QGraphicsProxyWidget *m_progressProxy = nullptr;
    QGraphicsProxyWidget *m_bufferProxy = nullptr;
    PlayerSlider *m_slider = nullptr;
    QGraphicsProxyWidget *m_sliderProxy = nullptr;
    QGraphicsWidget *m_handle = nullptr;
    QGraphicsPixmapItem *m_handleImage = nullptr;
    TextArea *m_positionLabel = nullptr;
    TextArea *m_durationLabel = nullptr;
    QIcon m_pauseIcon;
    QIcon m_playIcon;
    QString m_durationText = QStringLiteral("0:00");
    bool m_paused = false;
    bool m_positionShown = false;
    bool m_durationShown = false;
    int m_resumeThreshold = 0;
    // -1 lies outside m_buttons and means no button is chosen yet; check it before indexing.
    int m_focusIndex = -1;
    int m_sliderValue = 0;
    uint m_position = 0;
    uint m_duration = 0;
    int m_trackWidth = 0;
    int m_trackLeft = 0;
    int m_barsY = 0;
    int m_barHeight = 10;
    int m_handleSize = 30;
    // -1 can't be a real width, which keeps "not set yet" distinct from a width of 0.
    int m_unavailableWidth = -1;
    int m_progressEnd = -1;
    double m_progressPart = 0;
    double m_bufferPart = 0;
    int m_progressValue = -1;
    int m_bufferValue = -1;
    double m_fraction = 0;
};
