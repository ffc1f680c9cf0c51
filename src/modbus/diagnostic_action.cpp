/*
 * Looks up rows of the DiagnosticActions table, either by action or by a request's sub-function
 * and data.
 */
#include "modbus/diagnostic_action.h"

#include "modbus/errors.h"

namespace rezidiz {

const TDiagnosticActionInfo& DiagnosticActionInfo(TDiagnosticAction Action)
{
    // Guards against a value cast from outside the enumeration.
    if (Action >= DiagnosticActions.size())
        RaiseError(msg::InternalError);
    return DiagnosticActions[Action];
}

bool FindDiagnosticAction(uint16_t SubFunction, uint16_t RequestData, TDiagnosticAction& Action)
{
    // Checked first because the scan alone would return daRestartCommsOption for sub-function
    // 0x01, whatever the data.
    const TDiagnosticActionInfo& clearLog = DiagnosticActions[daRestartCommsOptionAndClearEventLog];
    if (SubFunction == clearLog.SubFunction && RequestData == clearLog.RequestData) {
        Action = daRestartCommsOptionAndClearEventLog;
        return true;
    }
    for (size_t i = 0; i < DiagnosticActions.size(); ++i) {
        if (DiagnosticActions[i].SubFunction == SubFunction) {
            Action = static_cast<TDiagnosticAction>(i);
            return true;
        }
    }
    return false;
}

}  // namespace rezidiz
