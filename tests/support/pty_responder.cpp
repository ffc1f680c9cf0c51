/*
 * Builds wire frames for tests and runs a scripted answering end on a pseudo-terminal master. Rtu
 * and Ascii turn hex digits into RTU or ASCII frames with their checks. The responder's thread
 * gathers bytes into one request until the line has been quiet for RequestGapMs. It then records
 * the request under FLock, wakes WaitRequests and writes the next scripted reply. The destructor
 * signals the eventfd and joins the thread.
 */
#include "support/pty_responder.h"

#include "modbus/frame_hex.h"
#include "modbus/buffer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace testsupport {

namespace {

// A request ends when the line has been quiet this long; our client writes
// a frame in one go.
constexpr int RequestGapMs = 10;

}  // namespace

rezidiz::TFrameData Rtu(std::string_view Hex)
{
    rezidiz::TFrameData Frame = rezidiz::test::Hex(Hex);
    rezidiz::TModbusBuffer Buffer(512);
    Buffer.PutBlock(Frame.data(), static_cast<int32_t>(Frame.size()));
    const uint16_t Crc = Buffer.CRC16();
    // The CRC goes low byte first: a CRC of 0x1234 appends 0x34, then 0x12.
    Frame.push_back(static_cast<uint8_t>(Crc & 0xFF));
    Frame.push_back(static_cast<uint8_t>(Crc >> 8));
    return Frame;
}

rezidiz::TFrameData Ascii(std::string_view Hex)
{
    rezidiz::TFrameData Bytes = rezidiz::test::Hex(Hex);
    rezidiz::TModbusBuffer Buffer(512);
    Buffer.PutBlock(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    Bytes.push_back(Buffer.LRC8());
    std::string Text = ":";
    // Any spaces in ToHex's output are dropped, so the frame is one run of hex digits between ':'
    // and CR LF.
    for (const char C : rezidiz::test::ToHex(Bytes))
        if (C != ' ')
            Text += C;
    Text += "\r\n";
    return rezidiz::TFrameData(Text.begin(), Text.end());
}

TPtyResponder::TPtyResponder(std::vector<rezidiz::TFrameData> Replies)
    : FStop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), FReplies(Replies.begin(), Replies.end())
{
    if (!FStop.Valid())
        throw std::system_error(errno, std::generic_category(), "eventfd");
    FThread = std::thread([this] { Run(); });
}

TPtyResponder::~TPtyResponder()
{
    const uint64_t One = 1;
    [[maybe_unused]] const ssize_t n = ::write(FStop.Get(), &One, sizeof One);
    FThread.join();
}

std::vector<rezidiz::TFrameData> TPtyResponder::Requests() const
{
    std::lock_guard Guard(FLock);
    return FRequests;
}

bool TPtyResponder::WaitRequests(size_t Count, std::chrono::milliseconds Within) const
{
    std::unique_lock Guard(FLock);
    return FChanged.wait_for(Guard, Within, [&] { return FRequests.size() >= Count; });
}

void TPtyResponder::Run()
{
    rezidiz::TFrameData Request;
    for (;;) {
        pollfd Fds[2] = {{FPair.Master(), POLLIN, 0}, {FStop.Get(), POLLIN, 0}};
        // With nothing gathered, the poll waits without limit. Once a request has begun, a poll
        // that times out marks its end.
        const int Ready = ::poll(Fds, 2, Request.empty() ? -1 : RequestGapMs);
        if (Ready < 0 && errno != EINTR)
            return;
        if (Fds[1].revents != 0)
            return;
        if (Ready > 0 && (Fds[0].revents & POLLIN)) {
            uint8_t Chunk[512];
            const ssize_t n = ::read(FPair.Master(), Chunk, sizeof Chunk);
            if (n > 0)
                Request.insert(Request.end(), Chunk, Chunk + n);
            continue;
        }
        // The reply is taken under the lock but written after the lock is released and waiters are
        // notified. So a test waiting in WaitRequests can wake before the reply goes out.
        if (Ready == 0 && !Request.empty()) {
            rezidiz::TFrameData Reply;
            {
                std::lock_guard Guard(FLock);
                FRequests.push_back(Request);
                if (!FReplies.empty()) {
                    Reply = FReplies.front();
                    FReplies.pop_front();
                }
            }
            FChanged.notify_all();
            Request.clear();
            if (!Reply.empty())
                FPair.Write(Reply);
        }
    }
}

}  // namespace testsupport
