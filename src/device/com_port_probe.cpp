/*
 * Gives the machine's serial port list by handing the request to ListMachinePorts.
 */
#include "device/com_port_probe.h"

#include "device/port_watcher.h"

namespace zelvo {

TSerialPortInfos ProbeMachineComPorts()
{
    return ListMachinePorts();
}

}  // namespace zelvo
