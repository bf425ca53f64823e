// The command's modem and format tables as one JSON object, for the tests that take their cases
// (and the values outside them) from the tables rather than restating them.
#include <nlohmann/json.hpp>

#include <cstdio>

#include "formats.h"
#include "internals.h"

int main() {
    nlohmann::json modems = nlohmann::json::array();
    for (const cli::Modem& m : cli::modems())
        modems.push_back({{"word", m.option},
                          {"index", m.index},
                          {"name", cli::internals::modem_name(m.index)},
                          {"compressions", m.compressions},
                          {"rates", m.rates},
                          {"default_rate", m.default_rate},
                          {"default_compression", m.default_compression}});
    const nlohmann::json tables = {{"modems", modems}, {"formats", cli::format_words()}};
    std::puts(tables.dump().c_str());
    return 0;
}
