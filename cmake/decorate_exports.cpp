// Gives a linked ELF shared library its decorated export names: the linker exports each entry
// point under a stand-in name with '$' where the decoration has '@' (GNU ld and lld read an '@'
// in a symbol name as a symbol version), and this rewrites those names in the string tables
// and the symbol hash table in place. The library must be linked with --hash-style=sysv: the
// GNU hash table orders the symbols by hash, which a renamed symbol would break.
//
//   decorate_exports LIBRARY EXPORTS_LIST
#include <elf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> image;

bool fail(const std::string& why) {
    std::fprintf(stderr, "decorate_exports: %s\n", why.c_str());
    return false;
}

template <class T>
T* at(std::size_t offset) {
    if (offset + sizeof(T) > image.size()) return nullptr;
    return reinterpret_cast<T*>(image.data() + offset);
}

// The hash of the System V ABI, which DT_HASH tables use.
uint32_t sysv_hash(const char* name) {
    uint32_t h = 0;
    for (; *name; ++name) {
        h = (h << 4) + static_cast<unsigned char>(*name);
        const uint32_t g = h & 0xF0000000u;
        if (g) h ^= g >> 24;
        h &= ~g;
    }
    return h;
}

// Replaces every whole string `from` in a string table by `to` (of the same length); the
// number replaced.
int rename_in(const Elf64_Shdr& table, const std::string& from, const std::string& to) {
    int renamed = 0;
    char* strings = reinterpret_cast<char*>(image.data() + table.sh_offset);
    for (std::size_t i = 0; i + from.size() < table.sh_size;) {
        const std::size_t length = std::strlen(strings + i);
        if (length == from.size() && std::memcmp(strings + i, from.data(), length) == 0) {
            std::memcpy(strings + i, to.data(), length);
            ++renamed;
        }
        i += length + 1;
    }
    return renamed;
}

bool decorate(const std::vector<std::string>& names) {
    const auto* eh = at<Elf64_Ehdr>(0);
    if (!eh || std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 ||
        eh->e_ident[EI_CLASS] != ELFCLASS64 || eh->e_ident[EI_DATA] != ELFDATA2LSB)
        return fail("not a 64-bit little-endian ELF file");
    std::vector<Elf64_Shdr*> sections;
    for (int i = 0; i < eh->e_shnum; ++i) {
        auto* sh = at<Elf64_Shdr>(eh->e_shoff + static_cast<std::size_t>(i) * eh->e_shentsize);
        if (!sh) return fail("section table cut short");
        if (sh->sh_type != SHT_NOBITS && sh->sh_offset + sh->sh_size > image.size())
            return fail("section beyond the file");
        sections.push_back(sh);
    }
    Elf64_Shdr *dynsym = nullptr, *hash = nullptr, *symtab = nullptr;
    for (Elf64_Shdr* sh : sections) {
        if (sh->sh_type == SHT_GNU_HASH) return fail("link with --hash-style=sysv");
        if (sh->sh_type == SHT_DYNSYM) dynsym = sh;
        if (sh->sh_type == SHT_HASH) hash = sh;
        if (sh->sh_type == SHT_SYMTAB) symtab = sh;
    }
    if (!dynsym || !hash || dynsym->sh_link >= sections.size())
        return fail("no dynamic symbols or no hash table");
    const Elf64_Shdr& dynstr = *sections[dynsym->sh_link];

    for (const std::string& name : names) {
        std::string stand_in = name;
        for (char& c : stand_in)
            if (c == '@') c = '$';
        if (rename_in(dynstr, stand_in, name) != 1)
            return fail("'" + stand_in + "' is not exported once");
        // The static symbol table names it too, for debuggers and nm.
        if (symtab && symtab->sh_link < sections.size())
            rename_in(*sections[symtab->sh_link], stand_in, name);
    }

    // The hash table anew over the new names: nbucket and nchain stay, the chains follow.
    auto* words = reinterpret_cast<uint32_t*>(image.data() + hash->sh_offset);
    const uint32_t nbucket = words[0], nchain = words[1];
    if ((2 + std::size_t{nbucket} + nchain) * 4 > hash->sh_size || nbucket == 0 ||
        nchain != dynsym->sh_size / sizeof(Elf64_Sym))
        return fail("hash table does not fit the symbols");
    uint32_t* buckets = words + 2;
    uint32_t* chains = buckets + nbucket;
    std::fill(buckets, buckets + nbucket, 0u);
    std::fill(chains, chains + nchain, 0u);
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(image.data() + dynsym->sh_offset);
    const char* strings = reinterpret_cast<const char*>(image.data() + dynstr.sh_offset);
    for (uint32_t i = 1; i < nchain; ++i) {
        if (syms[i].st_name >= dynstr.sh_size) return fail("symbol name beyond its table");
        const uint32_t b = sysv_hash(strings + syms[i].st_name) % nbucket;
        chains[i] = buckets[b];
        buckets[b] = i;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fail("usage: decorate_exports LIBRARY EXPORTS_LIST");
        return 2;
    }
    std::vector<std::string> names;
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#') names.push_back(line);
    std::ifstream in(argv[1], std::ios::binary);
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (names.empty() || image.empty()) {
        fail("nothing to read");
        return 1;
    }
    if (!decorate(names)) return 1;
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    if (!out) {
        fail("cannot write the library");
        return 1;
    }
    return 0;
}
