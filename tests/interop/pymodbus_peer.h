/*
 * Embeds a Python script as a string, which tests run with python3 -c plus a mode word, so that
 * pymodbus acts as a server or client in a process of its own. Both server modes share one
 * 200-value block for holding and input registers, where register n holds 3·n; a read of 10..12
 * gives 30, 33, 36. Client mode prints each read's values on one line, or an error line. It
 * returns 1 if any read failed, which the child process reports as its exit status.
 */
#pragma once
// pymodbus as an independent Modbus TCP peer, run by Debian's python3 as a
// separate process (`python3 -c PymodbusPeer ARGS...`).

namespace interop {

// The PY raw-string delimiter lets the script keep its quotes and backslashes unescaped. In client
// mode args[6] is optional and defaults TIMES to 1, and args[2] must be a key of FRAMERS.
inline constexpr const char* PymodbusPeer = R"PY(
"""pymodbus as an independent Modbus TCP peer for the interoperability tests.

server PORT FRAMING        serve holding registers 0-199 (register n holds 3 n)
                           on 127.0.0.1:PORT to every unit, until killed
serial PATH                serve the same registers as RTU on the serial port
                           PATH, 9600 baud 8N1, until killed
client PORT FRAMING UNIT START COUNT [TIMES]
                           read holding registers (TIMES times, on one
                           connection) and print each read on one line, or
                           "error" and what pymodbus said

FRAMING is socket (MBAP) or rtu (RTU frames over TCP).
"""

import logging
import sys

from pymodbus.client import ModbusTcpClient
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.framer.socket_framer import ModbusSocketFramer
from pymodbus.server import StartSerialServer, StartTcpServer

FRAMERS = {"socket": ModbusSocketFramer, "rtu": ModbusRtuFramer}


def serve(port, framer):
    block = ModbusSequentialDataBlock(0, [3 * n for n in range(200)])
    slave = ModbusSlaveContext(hr=block, ir=block, zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)
    StartTcpServer(context=context, address=("127.0.0.1", port), framer=framer)


def serve_serial(path):
    block = ModbusSequentialDataBlock(0, [3 * n for n in range(200)])
    slave = ModbusSlaveContext(hr=block, ir=block, zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)
    StartSerialServer(context=context, framer=ModbusRtuFramer, port=path, baudrate=9600)


def read(port, framer, unit, start, count, times=1):
    client = ModbusTcpClient("127.0.0.1", port=port, framer=framer, timeout=2, retries=0)
    if not client.connect():
        print("error could not connect")
        return 1
    failed = 0
    for _ in range(times):
        reply = client.read_holding_registers(start, count, slave=unit)
        if reply.isError():
            print("error", reply)
            failed = 1
        else:
            print(" ".join(str(value) for value in reply.registers))
        sys.stdout.flush()
    client.close()
    return failed


def main(args):
    logging.disable(logging.CRITICAL)
    if args[0] == "server":
        serve(int(args[1]), FRAMERS[args[2]])
        return 0
    if args[0] == "serial":
        serve_serial(args[1])
        return 0
    times = int(args[6]) if len(args) > 6 else 1
    return read(int(args[1]), FRAMERS[args[2]], int(args[3]), int(args[4]), int(args[5]), times)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
)PY";

}  // namespace interop
