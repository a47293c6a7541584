#pragma once

// Calls from a plug-in's or loader's thread into objects of the GUI thread.

#include <QObject>

#include <functional>

// Runs `call` later on the thread of `context`, unless `context` has gone by
// then. Like a queued QMetaObject::invokeMethod with a lambda, except that
// the call and what it captured travel through a mutex of ours: Qt's event
// queue is built without ThreadSanitizer, which would otherwise take what
// the calling thread wrote before as racing with the call.
void callLaterOnThreadOf(QObject *context, std::function<void()> call);
