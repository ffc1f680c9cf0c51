/*
 * Subscribes to the session's transaction, status-text and close events so that a read started by
 * Tick is matched by its transaction ID and reported once through Finished as a TPollResult. Tick
 * and TransactionProcessed share FPendingID: while it holds an ID, no new read starts. The close
 * handler clears it, so polling can resume after Start.
 */
#include "session/zelvo_poller.h"

#include "device/zelvo_modbus.h"
#include "session/zelvo_session.h"

#include <algorithm>

namespace zelvo {

TZelvoPoller::TZelvoPoller(TZelvoSession& Session) : FSession(Session)
{
    // Replies to transactions the poller did not start reach TransactionProcessed too and are
    // dropped there by comparing IDs.
    FOnProcessed = Session.TransactionProcessed.Add(
        [this](const rezidiz::TTransactionInfo& Info, uint8_t, bool) { TransactionProcessed(Info.ID, Info.Reply); });
    // The last status text seen before a read finishes becomes that read's Status.
    FOnStatus = Session.StatusText.Add([this](const std::string& Text) { FLastStatus = Text; });
    FOnClose = Session.AfterClose.Add([this] {
        // Closing drops the pending read without a result.
        FPendingID.reset();
        Stop();
    });
}

TZelvoPoller::~TZelvoPoller() = default;

void TZelvoPoller::SetInterval(std::chrono::milliseconds Value)
{
    // A zero or negative value becomes 1 ms, so Tick always moves NextDue forward.
    FInterval = std::max(Value, std::chrono::milliseconds(1));
}

void TZelvoPoller::Start()
{
    FActive = true;
    FNextDue = TClock::now();
}

void TZelvoPoller::Stop()
{
    FActive = false;
}

std::optional<std::chrono::milliseconds> TZelvoPoller::DueIn(TClock::time_point Now) const
{
    if (!FActive || Pending())
        return std::nullopt;
    if (Now >= FNextDue)
        return std::chrono::milliseconds(0);
    // Rounds up so a timer never fires early; for example, 1.2 ms left gives 2 ms.
    return std::chrono::ceil<std::chrono::milliseconds>(FNextDue - Now);
}

bool TZelvoPoller::Tick(TClock::time_point Now)
{
    if (!FActive || Pending() || Now < FNextDue || !FSession.Connection().Active())
        return false;
    FStarted = FSession.Now();
    // Cleared so that text from before this read is not reported with it.
    FLastStatus.clear();
    FPendingID = FRead ? FRead() : FSession.Device().OneShot();
    // Start to start; a read that began late does not make up for it.
    FNextDue = Now + FInterval;
    return true;
}

void TZelvoPoller::TransactionProcessed(uint32_t ID, rezidiz::TServerReply Reply)
{
    if (!FPendingID || *FPendingID != ID)
        return;
    FPendingID.reset();
    TPollResult Result;
    // Any reply other than a normal one gives Ok false, but polling goes on.
    Result.Ok = Reply == rezidiz::srNormalReply;
    Result.Reply = Reply;
    Result.Status = FLastStatus;
    Result.Started = FStarted;
    Result.Finished = FSession.Now();
    Finished.Raise(Result);
}

}  // namespace zelvo
