#pragma once
// An open connection for the fuzz targets that hand prepared transactions to
// a client or a server: both insist on an active connection. It sits on a
// pseudo-terminal of its own, opened once per fuzzing process; nothing goes
// over the line.

#include "modbus/connection.h"
#include "modbus/types.h"

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzzing {

class TOpenConnection {
public:
    explicit TOpenConnection(rezidiz::TTransmissionMode Mode)
    {
        char Name[128] = {};
        if (::openpty(&FMaster, &FSlave, Name, nullptr, nullptr) != 0)
            std::abort();
        Connection.SetPort(Name);
        Connection.SetTransmissionMode(Mode);
        Connection.Open();
    }
    ~TOpenConnection()
    {
        Connection.Close();
        ::close(FSlave);
        ::close(FMaster);
    }

    // Address and PDU with the error check of the connection's framing.
    rezidiz::TFrameData Framed(const rezidiz::TFrameData& Frame) const
    {
        rezidiz::TModbusBuffer Buffer(Connection.MaxFrameSize() + 8);
        Buffer.PutBlock(Frame.data(), static_cast<int32_t>(Frame.size()));
        Connection.EmitErrorCheck(Buffer);
        return rezidiz::TFrameData(Buffer.StartPtr(), Buffer.StartPtr() + Buffer.Size());
    }

    rezidiz::TModbusConnection Connection;

private:
    int FMaster = -1;
    int FSlave = -1;
};

}  // namespace fuzzing
