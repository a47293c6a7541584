#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

// Full-screen theme pictures (the backgrounds) decoded once per version of
// their file and shared by every screen that shows them: a file whose size
// or modification time changed is decoded anew. GUI thread only.
namespace ThemePictures {

// Null for a missing or unreadable file.
QPixmap picture(const QString &path);
// The picture stretched to size, smoothly; null for a null picture or an
// empty size. The last few results are kept for the next screen.
QPixmap stretched(const QPixmap &picture, const QSize &size);

// Files decoded since the start or the last forget(); for tests.
int decodeCount();
void forget();

} // namespace ThemePictures
