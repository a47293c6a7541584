#pragma once

#include "orvanetv/clip_object.h"
#include "orvanetv/media_list.h"
#include "orvanetv/ov_program.h"

#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class OvService;
class ProgramProgressWidget;
class Properties;
class QHBoxLayout;
class QLabel;
class QTextEdit;
class QVBoxLayout;

// What the extras pages and their information blocks share, so the extras
// screen fills, refreshes and clears them alike.
class ExtrMediaWidget : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void setMediaContent(MediaList *list, MediaObject *object) = 0;
    virtual void setPreviewImage(const QPixmap &picture) = 0;
    virtual void clearContent() = 0;
};

// Header of a broadcast programme: channel logo and name, title, time,
// progress and the programme's picture.
class ExtrProgramInfoWidget : public ExtrMediaWidget
{
    Q_OBJECT

public:
    explicit ExtrProgramInfoWidget(Properties *properties, QWidget *parent = nullptr);
    ~ExtrProgramInfoWidget() override;

    void setMediaContent(MediaList *list, MediaObject *object) override;
    void setPreviewImage(const QPixmap &picture) override;
    void clearContent() override;
    void showProgram(OvService *service, OvProgram *program);

    // For tests and screenshots.
    QLabel *logoLabel() const { return m_logoLabel; }
    QLabel *serviceLabel() const { return m_serviceLabel; }
    QLabel *previewLabel() const { return m_previewLabel; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *timeLabel() const { return m_timeLabel; }
    ProgramProgressWidget *progress() const { return m_progress; }
    OvProgram *program() const { return m_program; }

private:
    void elideTitle(int width);

    Properties *m_properties;
    QPointer<OvProgram> m_program;
    QLabel *m_logoLabel;
    QLabel *m_serviceLabel;
    QLabel *m_previewLabel;
    QLabel *m_titleLabel;
    QLabel *m_timeLabel;
    int m_logoHeight;
    ProgramProgressWidget *m_progress;
    QString m_title;
};

// Header of a clip, recording or playlist item: the logo and title of its
// list, title, length, uploader, view count and an optional picture.
class ExtrClipInfoWidget : public ExtrMediaWidget
{
    Q_OBJECT

public:
    explicit ExtrClipInfoWidget(Properties *properties, QWidget *parent = nullptr);
    ~ExtrClipInfoWidget() override;

    void setMediaContent(MediaList *list, MediaObject *object) override;
    void setPreviewImage(const QPixmap &picture) override;
    void clearContent() override;
    void setPreviewVisible(bool visible);
    void showClip(MediaList *list, ClipObject *clip);

    // For tests and screenshots.
    QLabel *logoLabel() const { return m_logoLabel; }
    QLabel *listTitleLabel() const { return m_listTitleLabel; }
    QLabel *previewLabel() const { return m_previewLabel; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *durationLabel() const { return m_durationLabel; }
    QLabel *uploaderLabel() const { return m_uploaderLabel; }
    QLabel *viewCountLabel() const { return m_viewCountLabel; }
    ClipObject *clip() const { return m_clip; }
    bool isPreviewVisible() const { return m_previewVisible; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elideTitle(int width);

    Properties *m_properties;
    QPointer<ClipObject> m_clip;
    QLabel *m_logoLabel;
    QLabel *m_listTitleLabel;
    QLabel *m_previewLabel;
    QLabel *m_titleLabel;
    QLabel *m_durationLabel;
    QLabel *m_uploaderLabel;
    QLabel *m_viewCountLabel;
    bool m_previewVisible = true;
    QHBoxLayout *m_outerLayout;
    int m_logoHeight;
    QString m_title;
};

// One item's header over its description; reports how tall it has become.
class ExtrMediaInfoWidget : public ExtrMediaWidget
{
    Q_OBJECT

public:
    explicit ExtrMediaInfoWidget(Properties *properties, QWidget *parent = nullptr);
    ~ExtrMediaInfoWidget() override;

    void setMediaContent(MediaList *list, MediaObject *object) override;
    void setPreviewImage(const QPixmap &picture) override;
    void clearContent() override;
    void setClipPreviewVisible(bool visible);
    // Outside text: shown as written, its line feeds as paragraph breaks.
    void setDescription(const QString &text);
    void showNoData();

    // The description as the text edit gets it.
    static QString descriptionHtml(const QString &text);

    // For tests and screenshots.
    ExtrProgramInfoWidget *programWidget() const { return m_programWidget; }
    ExtrClipInfoWidget *clipWidget() const { return m_clipWidget; }
    ExtrMediaWidget *headerWidget() const { return m_headerWidget; }
    QTextEdit *description() const { return m_description; }
    int spacerHeight() const { return m_spacer; }

signals:
    void signal_heightChanged(int height);

protected:
    void resizeEvent(QResizeEvent *event) override;

private slots:
    void slot_fitHeightToDocument();

private:
    void useHeader(ExtrMediaWidget *header, ExtrMediaWidget *other);

    Properties *m_properties;
    QVBoxLayout *m_layout;
    ExtrProgramInfoWidget *m_programWidget;
    ExtrClipInfoWidget *m_clipWidget;
    ExtrMediaWidget *m_headerWidget = nullptr;
    QTextEdit *m_description;
    QFont m_descriptionFont;
    int m_spacer;
};
