#pragma once

#include <QGraphicsView>
#include <QPoint>

class Action;
class KeyMapper;

// The one graphics view of the program and the first receiver of the
// keyboard: bound keys become actions at once; keys other than the six
// navigation keys also reach the scene. While a text field has the focus,
// typed characters go to it alone and Escape leaves it.
class FullScreenView : public QGraphicsView
{
    Q_OBJECT

public:
    explicit FullScreenView(QWidget *parent = nullptr);
    ~FullScreenView() override;

    bool isTranslucent() const { return m_translucent; }
    KeyMapper *keyMapper() const { return m_keyMapper; }
    // The editable text widget that has the keyboard, if any.
    QWidget *focusedTextField() const;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

signals:
    // The receiver owns the action.
    void signal_keyAction(Action *action);
    void tapAndHold(QPoint point);
    void signal_updateMainWindow();

public slots:
    virtual void slot_handleMask(bool apply);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void scrollContentsBy(int, int) override {}

private:
    static bool isNavigationKey(int key);
    static bool isTyping(const QKeyEvent *event);

    bool m_translucent = false;
    KeyMapper *m_keyMapper = nullptr;
};
