#pragma once

#include <QtGlobal>

// Translation keys of the application core that travel in variables; the
// marks let lupdate find them. Translate with QCoreApplication::translate
// and the context given.
namespace UiTexts {

inline constexpr const char *controllerContext = "UIControl";

inline constexpr const char *windowTitle = QT_TRANSLATE_NOOP("UIControl", "Orvane");
inline constexpr const char *ongoingRecordingsQuestion =
    QT_TRANSLATE_NOOP("UIControl", "messagecard.question.ongoing.recordings");
inline constexpr const char *ongoingRecordingsConfirm =
    QT_TRANSLATE_NOOP("UIControl", "messagecard.confirm.following.recordings.stop");
inline constexpr const char *settingsStoreTitle = QT_TRANSLATE_NOOP("UIControl", "messagecard.settings.store.title");
inline constexpr const char *settingsStoreText = QT_TRANSLATE_NOOP("UIControl", "messagecard.settings.store.text%1");

} // namespace UiTexts
