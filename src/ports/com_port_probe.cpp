/*
 * Lists this machine's serial ports through ListMachinePorts; nothing is opened.
 */
#include "ports/com_port_probe.h"

#include "ports/port_watcher.h"

namespace zelvo {

TSerialPortInfos ProbeMachineComPorts()
{
    return ListMachinePorts();
}

}  // namespace zelvo
