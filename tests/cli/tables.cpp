// The library's modem table and the command's format words as one JSON object, for the tests
// that take their cases (and the values outside them) from the tables rather than restating them.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "formats.h"
#include "rmd/modems.h"

int main() {
    nlohmann::json modems = nlohmann::json::array();
    for (const mv::ModemRow& m : mv::modem_table())
        modems.push_back(
            {{"word", m.word},
             {"index", m.index},
             {"name", m.name},
             {"compressions", std::vector<int32_t>(m.compressions.begin(), m.compressions.end())},
             {"rates", std::vector<int32_t>(m.rates.begin(), m.rates.end())},
             {"default_rate", m.default_rate},
             {"default_compression", m.default_compression}});
    const nlohmann::json tables = {{"modems", modems}, {"formats", cli::format_words()}};
    std::puts(tables.dump().c_str());
    return 0;
}
