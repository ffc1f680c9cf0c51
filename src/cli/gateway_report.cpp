/*
 * Turns the gateway's counter figures into either one ordered JSON object or lines of text. Both
 * forms give per-client counts with exceptions broken down by code, the line's counters and its
 * use, and the refused and dropped connections. The line's counters are formatted by the shared
 * poll-report helpers CountersJson and CountersText.
 */
#include "cli/gateway_report.h"

#include "gateway/gateway_counters.h"
#include "recording/poll_report.h"

#include <chrono>
#include <cstdio>
#include <sstream>

namespace zelvo::cli {

namespace {

std::string CodeText(uint8_t Code)
{
    // "0x%02X" of a uint8_t gives at most four characters plus the terminator, so 8 bytes always
    // suffice; for example, 11 becomes "0x0B".
    char Text[8];
    std::snprintf(Text, sizeof Text, "0x%02X", Code);
    return Text;
}

std::string Percent(double Value)
{
    // One decimal place: 12.345 becomes "12.3", and snprintf cuts anything longer to fit the
    // 16-byte buffer.
    char Text[16];
    std::snprintf(Text, sizeof Text, "%.1f", Value);
    return Text;
}

}  // namespace

nlohmann::ordered_json GatewayJson(const TGatewayFigures& Figures)
{
    nlohmann::ordered_json Clients = nlohmann::ordered_json::array();
    for (const TClientCounts& Client : Figures.Clients) {
        // Starts as an empty object, so a client without exceptions gets {} rather than null.
        nlohmann::ordered_json ByCode = nlohmann::ordered_json::object();
        for (const auto& [Code, Count] : Client.ExceptionsByCode)
            ByCode[CodeText(Code)] = Count;
        Clients.push_back({{"client", Client.Peer},
                           {"connected", Client.Connected},
                           {"requests", Client.Requests},
                           {"replies", Client.Replies},
                           {"exceptions", Client.Exceptions},
                           {"exceptionsByCode", ByCode},
                           {"timeouts", Client.Timeouts},
                           {"cacheHits", Client.CacheHits},
                           {"broadcasts", Client.Broadcasts},
                           {"bytesIn", Client.BytesIn},
                           {"bytesOut", Client.BytesOut}});
    }
    // busySeconds is LineBusy converted to fractional seconds.
    return {{"clients", Clients},
            {"line",
             {{"counters", CountersJson(Figures.Line)},
              {"usePercent", Figures.LineUsePercent()},
              {"busySeconds", std::chrono::duration<double>(Figures.LineBusy).count()}}},
            {"refused", Figures.Refused},
            {"dropped", Figures.Dropped}};
}

std::string GatewayText(const TGatewayFigures& Figures)
{
    std::ostringstream Out;
    Out << "Line: " << CountersText(Figures.Line) << "; in use " << Percent(Figures.LineUsePercent()) << " %\n";
    // The connections line is left out when both counts are zero.
    if (Figures.Refused > 0 || Figures.Dropped > 0)
        Out << "Connections refused " << Figures.Refused << ", dropped " << Figures.Dropped << '\n';
    for (const TClientCounts& Client : Figures.Clients) {
        Out << "Client " << Client.Peer << (Client.Connected ? "" : " (gone)") << ": requests " << Client.Requests
            << ", replies " << Client.Replies << ", exceptions " << Client.Exceptions;
        for (const auto& [Code, Count] : Client.ExceptionsByCode)
            Out << " [" << CodeText(Code) << ": " << Count << "]";
        Out << ", timeouts " << Client.Timeouts << ", cache hits " << Client.CacheHits;
        // Broadcasts appear in the text only when there were any, while the JSON always has the
        // field.
        if (Client.Broadcasts > 0)
            Out << ", broadcasts " << Client.Broadcasts;
        Out << ", bytes in " << Client.BytesIn << ", out " << Client.BytesOut << '\n';
    }
    return Out.str();
}

}  // namespace zelvo::cli
