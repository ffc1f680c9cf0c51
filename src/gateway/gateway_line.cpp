/*
 * Moves client requests from the schedule to the serial line one transaction at a time and turns
 * every outcome into an answer for that client. Pump() takes requests while nothing is in flight.
 * AnsweredAtOnce() settles those that need no transaction, and Start() puts the rest on the line
 * and records it in FInFlight. The client's completion callback or a line event ends it through
 * Completed() or LineGone(), which raise Wake so the owner pumps again. Every answer leaves
 * through Send(), which counts it before handing it on.
 */
#include "gateway/gateway_line.h"

#include "gateway/function_rules.h"
#include "gateway/gateway_counters.h"
#include "gateway/reply_match.h"
#include "gateway/request_schedule.h"
#include "modbus/client.h"
#include "modbus/connection.h"
#include "session/poll_service.h"
#include "session/zelvo_session.h"

#include <exception>

namespace zelvo {

namespace {

constexpr uint8_t ReadHoldingRegisters = 0x03;

}  // namespace

TGatewayLine::TGatewayLine(TPollService& Service, TRequestSchedule& Schedule, TGatewayCounters& Counters,
                           std::function<void(TGatewayAnswer)> Answer, const TGatewayLineSettings& Settings)
    : FService(Service), FSchedule(Schedule), FCounters(Counters), FAnswer(std::move(Answer)), FSettings(Settings),
      FClient(std::make_unique<rezidiz::TModbusClient>())
{
    // No cache unless an age is configured; every cache use below checks FCache first.
    if (Settings.CacheAge)
        FCache.emplace(*Settings.CacheAge);
    FClient->SetConnection(&Service.Session().Connection());
    FClient->OnCustomTransactionComplete = [this](rezidiz::TModbusClient*, rezidiz::TModbusTransaction& Transaction,
                                                  uint8_t Command) { Completed(Transaction, Command); };
    // A lost, closed or waiting line ends any transaction along with the link.
    FListeners.push_back(Service.Line.Add([this](const TLineEvent& Event) {
        if (Event.Kind == lkLost || Event.Kind == lkClosed || Event.Kind == lkWaiting)
            LineGone();
    }));
}

TGatewayLine::~TGatewayLine()
{
    // Detaches the client from the session's connection before the client is destroyed.
    FClient->SetConnection(nullptr);
}

std::optional<TClientId> TGatewayLine::ClientOf(uint32_t TransactionID) const
{
    for (const auto& [ID, Client] : FRecent)
        if (ID == TransactionID)
            return Client;
    return std::nullopt;
}

void TGatewayLine::Pump()
{
    // Stops as soon as a transaction is in flight; a request answered at once, or refused by
    // Start(), lets the loop take the next.
    while (!FInFlight) {
        std::optional<TGatewayRequest> Request = FSchedule.Take();
        if (!Request)
            return;
        const TClock::time_point Now = TClock::now();
        if (!AnsweredAtOnce(*Request, Now))
            Start(std::move(*Request), Now);
    }
}

bool TGatewayLine::AnsweredAtOnce(TGatewayRequest& Request, TClock::time_point Now)
{
    const uint8_t Function = Request.Pdu[0];
    // Order matters: read-only and the deadline are judged first, and the cache is asked before
    // the line's state, so a covered read is still answered while the line is down.
    if (FSettings.ReadOnly && !OnlyReads(Request.Pdu)) {
        Send(Request, ExceptionPdu(Function, IllegalFunctionCode));
        return true;
    }
    if (Now - Request.Arrived > FSettings.RequestTimeout) {
        Send(Request, ExceptionPdu(Function, TargetNoResponseCode));
        return true;
    }
    if (Request.Unit == 0 && !Broadcastable(Request.Pdu)) {
        Send(Request, ExceptionPdu(Function, PathUnavailableCode));
        return true;
    }
    if (FCache && Function == ReadHoldingRegisters && Request.Unit != 0)
        if (auto Cached = FCache->Answer(Request.Unit, Request.Pdu, Now)) {
            Send(Request, std::move(*Cached), true);
            return true;
        }
    if (!FService.LineOpen()) {
        // A broadcast has nobody to tell that it went nowhere.
        if (Request.Unit != 0)
            Send(Request, ExceptionPdu(Function, PathUnavailableCode));
        return true;
    }
    // Whatever may change a device drops its cached values before it goes out, so no later read is
    // served values from before the write; a broadcast may change every device.
    if (FCache && !OnlyReads(Request.Pdu)) {
        if (Request.Unit == 0)
            FCache->ForgetAll();
        else
            FCache->Forget(Request.Unit);
    }
    if (Request.Unit == 0) {
        try {
            // The frame data leaves out the function code byte, which goes as its own argument.
            const rezidiz::TFrameData Data(Request.Pdu.begin() + 1, Request.Pdu.end());
            FService.Session().Connection().BroadcastCustom(Function, Data, nullptr);
            FCounters.Broadcast(Request.Client);
        } catch (const std::exception&) {
            // The line closed under it: a broadcast has no answer to give.
        }
        return true;
    }
    return false;
}

void TGatewayLine::Start(TGatewayRequest Request, TClock::time_point Now)
{
    const uint8_t Function = Request.Pdu[0];
    try {
        FClient->SetServerAddress(Request.Unit);
        const rezidiz::TFrameData Data(Request.Pdu.begin() + 1, Request.Pdu.end());
        // The returned ID is what Completed() matches the finished transaction against and what
        // ClientOf() looks up.
        const uint32_t ID = FClient->InitCustomTransaction(Function, Data, false);
        FRecent.emplace_back(ID, Request.Client);
        // Only the last 16 transactions are remembered for ClientOf().
        if (FRecent.size() > 16)
            FRecent.pop_front();
        FInFlight = TInFlight{std::move(Request), ID, Now};
    } catch (const std::exception&) {
        Send(Request, ExceptionPdu(Function, PathUnavailableCode));
    }
}

void TGatewayLine::Completed(rezidiz::TModbusTransaction& Transaction, uint8_t Command)
{
    // A completion for anything but the current transaction, such as one LineGone() already ended,
    // is ignored.
    if (!FInFlight || FInFlight->ID != Transaction.Info.ID)
        return;
    TInFlight Done = std::move(*FInFlight);
    FInFlight.reset();
    const TClock::time_point Now = TClock::now();
    rezidiz::TTransactionInfo Info = Transaction.Info;
    std::vector<uint8_t> Pdu;
    if (Info.Reply == rezidiz::srNormalReply || Info.Reply == rezidiz::srExceptionReply) {
        const rezidiz::TModbusConnection& Line = *FClient->Connection();
        const rezidiz::TModbusBuffer& Frame = Transaction.ReplyBuffer();
        // The PDU sits between the link's header and its error check: with a header of 1 and a
        // check of 2, an 8-byte frame gives bytes 1 to 5. A frame no longer than both leaves Pdu
        // empty.
        const int32_t From = Line.HeaderSize();
        const int32_t To = Frame.Size() - Line.ErrorCheckSize();
        if (To > From)
            Pdu.assign(Frame.StartPtr() + From, Frame.StartPtr() + To);
        // A reply that cannot be this request's (a late one of the request
        // before) is no answer, and counted as what it is.
        if (!ReplyAnswers(Done.Request.Pdu, Pdu)) {
            Pdu.clear();
            Info.Reply = rezidiz::srUnmatchedReply;
            if (!Info.Outcomes.empty())
                Info.Outcomes.back() = rezidiz::srUnmatchedReply;
        }
    }
    FCounters.LineTransaction(Info, Command, Now - Done.Started);
    // No reply, a damaged reply or an unmatched one all leave Pdu empty and become 0x0B for the
    // function that went out.
    if (Pdu.empty())
        Pdu = ExceptionPdu(Command, TargetNoResponseCode);
    else if (FCache && Info.Reply == rezidiz::srNormalReply && Command == ReadHoldingRegisters)
        // Aged from when the request went out: the device took its values
        // after that, so an answer is never older than the cache allows,
        // however long the line took.
        FCache->Keep(Done.Request.Unit, Done.Request.Pdu, Pdu, Done.Started);
    Send(Done.Request, std::move(Pdu));
    Wake.Raise();
}

void TGatewayLine::LineGone()
{
    // The transaction went with the link: no event will end it.
    if (FInFlight) {
        TInFlight Lost = std::move(*FInFlight);
        FInFlight.reset();
        Send(Lost.Request, ExceptionPdu(Lost.Request.Pdu[0], PathUnavailableCode));
    }
    if (FCache)
        FCache->ForgetAll();
    Wake.Raise();
}

void TGatewayLine::RefuseWaiting()
{
    for (TGatewayRequest& Request : FSchedule.TakeAll())
        if (Request.Unit != 0)
            Send(Request, ExceptionPdu(Request.Pdu[0], PathUnavailableCode));
}

void TGatewayLine::Send(const TGatewayRequest& Request, std::vector<uint8_t> Pdu, bool FromCache)
{
    FCounters.Answered(Request.Client, Pdu, FromCache);
    FAnswer({Request.Client, Request.TransactionId, Request.Unit, std::move(Pdu)});
}

}  // namespace zelvo
