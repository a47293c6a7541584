#include "orvanetv/thread_hand_over.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <mutex>
#include <utility>
#include <vector>

namespace {

struct WaitingCall {
    QPointer<QObject> context;
    std::function<void()> call;
};

std::mutex &waitingMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Calls left when the application ends first go with the list.
std::vector<WaitingCall> &waitingCalls()
{
    static std::vector<WaitingCall> calls;
    return calls;
}

// Takes, in order, the calls for objects of this thread and drops those
// whose object has gone.
std::vector<WaitingCall> takeCallsOfThisThread()
{
    std::vector<WaitingCall> mine;
    std::lock_guard<std::mutex> lock(waitingMutex());
    std::vector<WaitingCall> &calls = waitingCalls();
    std::vector<WaitingCall> others;
    for (WaitingCall &waiting : calls) {
        if (!waiting.context)
            continue;
        if (waiting.context->thread() == QThread::currentThread())
            mine.push_back(std::move(waiting));
        else
            others.push_back(std::move(waiting));
    }
    calls.swap(others);
    return mine;
}

void runCallsOfThisThread()
{
    for (WaitingCall &waiting : takeCallsOfThisThread()) {
        if (waiting.context)
            waiting.call();
    }
}

} // namespace

void callLaterOnThreadOf(QObject *context, std::function<void()> call)
{
    if (!context || !call)
        return;
    std::lock_guard<std::mutex> lock(waitingMutex());
    waitingCalls().push_back(WaitingCall{QPointer<QObject>(context), std::move(call)});
    // The queued call itself carries nothing. It is posted under our mutex,
    // which the receiving thread takes before Qt frees the call: so the
    // allocation and the free are ordered where a race checker can see it,
    // not only inside Qt's own queue.
    QMetaObject::invokeMethod(context, [] { runCallsOfThisThread(); }, Qt::QueuedConnection);
}
