#pragma once
// What `gateway` reports on SIGUSR1 and at exit: per client and for the line,
// as text or as one JSON object.

#include <nlohmann/json.hpp>

#include <string>

namespace zelvo {
struct TGatewayFigures;
}

namespace zelvo::cli {

nlohmann::ordered_json GatewayJson(const TGatewayFigures& Figures);
std::string GatewayText(const TGatewayFigures& Figures);

}  // namespace zelvo::cli
