// Free-form custom requests of the client.

#include "modbus/client.h"

#include "modbus/connection.h"
#include "modbus/errors.h"
#include "modbus/function_codes.h"

namespace rezidiz {

uint32_t TModbusClient::InitCustomTransaction(uint8_t Command, const TFrameData& RequestData, bool PromiscuousMode,
                                              void* UserData)
{
    CheckConnected();
    if (RequestData.size() > size_t(MaxCustomDataSize))
        RaiseError(msg::InvalidRequestDataSize, static_cast<long long>(RequestData.size()));
    return QueueRequest(
        UserData,
        [&](TModbusBuffer& Buffer) {
            Buffer.PutByte(Command);
            Buffer.PutBlock(RequestData.data(), static_cast<int32_t>(RequestData.size()));
        },
        true, PromiscuousMode);
}

void TModbusClient::CompleteCustomTransaction(TModbusTransaction& Transaction, uint8_t Command)
{
    // A promiscuous request may be answered by any server: tell the handler
    // which one did.
    if (Transaction.Promiscuous && Answered(Transaction.Info.Reply) && Transaction.ReplyBuffer().Size() > 0)
        Transaction.Info.Address = FConnection->GetFrameAddress(Transaction.ReplyBuffer());
    DoCustomTransactionComplete(Transaction, Command);
}

}  // namespace rezidiz
