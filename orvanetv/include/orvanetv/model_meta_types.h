#pragma once

// Pointers of model classes that notifier signals carry. While those classes
// are only declared, their pointers travel as opaque values.

#include <QList>
#include <QMetaType>

class ClipObject;
class MediaList;
class MediaObject;
class OvProgram;
class OvService;
class PlaylistObject;

Q_DECLARE_OPAQUE_POINTER(MediaObject *)
Q_DECLARE_METATYPE(MediaObject *)
Q_DECLARE_OPAQUE_POINTER(MediaList *)
Q_DECLARE_METATYPE(MediaList *)
Q_DECLARE_OPAQUE_POINTER(ClipObject *)
Q_DECLARE_METATYPE(ClipObject *)
Q_DECLARE_OPAQUE_POINTER(PlaylistObject *)
Q_DECLARE_METATYPE(PlaylistObject *)
Q_DECLARE_OPAQUE_POINTER(OvProgram *)
Q_DECLARE_METATYPE(OvProgram *)
Q_DECLARE_METATYPE(QList<OvProgram *>)
Q_DECLARE_OPAQUE_POINTER(OvService *)
Q_DECLARE_METATYPE(OvService *)
