// A kernel's static shared memory. Its __shared__ arrays are function-local
// thread-local statics here, and the compiler names each of them after the
// function that declares it: the symbol _ZZ<function>E<name>, of thread-local
// type, whose size is the array's. So the symbol table of the file holding
// the kernel tells what its body declares.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kernels.h"

namespace hostrt::detail {

namespace {

struct Symbol {
  std::string name;
  uint64_t value, size;
  int file;  // the translation unit of a local symbol, -1 for a global one
};

struct SymbolTable {
  std::vector<Symbol> functions;
  std::vector<Symbol> thread_locals;
};

// The function and thread-local symbols of an ELF file (empty if it cannot
// be read or has no symbol table).
SymbolTable read_symbols(const char* path) {
  SymbolTable table;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return table;
  struct stat st;
  if (fstat(fd, &st) != 0 || static_cast<size_t>(st.st_size) < sizeof(Elf64_Ehdr)) {
    close(fd);
    return table;
  }
  const size_t bytes = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return table;
  const char* base = static_cast<const char*>(map);
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(base);
  const bool elf64 = std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 && header->e_ident[EI_CLASS] == ELFCLASS64;
  if (elf64 && header->e_shoff + static_cast<uint64_t>(header->e_shnum) * sizeof(Elf64_Shdr) <= bytes) {
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(base + header->e_shoff);
    for (unsigned int s = 0; s < header->e_shnum; ++s) {
      if (sections[s].sh_type != SHT_SYMTAB || sections[s].sh_link >= header->e_shnum) continue;
      const Elf64_Shdr& strings = sections[sections[s].sh_link];
      if (sections[s].sh_offset + sections[s].sh_size > bytes || strings.sh_offset + strings.sh_size > bytes) continue;
      const auto* symbols = reinterpret_cast<const Elf64_Sym*>(base + sections[s].sh_offset);
      const size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
      int file = -1;
      for (size_t k = 0; k < count; ++k) {
        const Elf64_Sym& sym = symbols[k];
        const int type = ELF64_ST_TYPE(sym.st_info);
        // The local symbols of one translation unit follow its file symbol.
        if (type == STT_FILE) ++file;
        if ((type != STT_FUNC && type != STT_TLS) || sym.st_name >= strings.sh_size) continue;
        const char* name = base + strings.sh_offset + sym.st_name;
        const Symbol entry{name, sym.st_value, sym.st_size, ELF64_ST_BIND(sym.st_info) == STB_LOCAL ? file : -1};
        if (type == STT_FUNC)
          table.functions.push_back(entry);
        else if (std::strncmp(name, "_ZZ", 3) == 0)
          table.thread_locals.push_back(entry);
      }
    }
  }
  munmap(map, bytes);
  return table;
}

struct Place {
  std::string file;
  uintptr_t bias = 0;
  bool found = false;
};

// The loaded file that holds `address`, and its load bias.
Place place_of(const void* address) {
  struct Search {
    uintptr_t address;
    Place place;
  } search{reinterpret_cast<uintptr_t>(address), {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        for (int p = 0; p < info->dlpi_phnum; ++p) {
          const ElfW(Phdr)& segment = info->dlpi_phdr[p];
          const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
          if (segment.p_type == PT_LOAD && s->address >= begin && s->address < begin + segment.p_memsz) {
            // The program itself has an empty name.
            s->place.file = info->dlpi_name[0] != '\0' ? info->dlpi_name : "/proc/self/exe";
            s->place.bias = info->dlpi_addr;
            s->place.found = true;
            return 1;
          }
        }
        return 0;
      },
      &search);
  return search.place;
}

std::mutex lock;
std::map<std::string, SymbolTable>& tables() {
  static auto* cache = new std::map<std::string, SymbolTable>;
  return *cache;
}

}  // namespace

size_t static_shared_bytes(const void* address) {
  const Place place = place_of(address);
  if (!place.found) return 0;
  std::lock_guard<std::mutex> guard(lock);
  auto it = tables().find(place.file);
  if (it == tables().end()) it = tables().emplace(place.file, read_symbols(place.file.c_str())).first;
  const SymbolTable& table = it->second;
  const uint64_t value = reinterpret_cast<uintptr_t>(address) - place.bias;
  size_t total = 0;
  std::vector<std::string> counted;
  for (const Symbol& function : table.functions) {
    if (function.value != value || function.name.compare(0, 2, "_Z") != 0) continue;
    // _Z<encoding> declares the locals _ZZ<encoding>E<name>.
    const std::string prefix = "_ZZ" + function.name.substr(2) + "E";
    for (const Symbol& local : table.thread_locals) {
      if (local.name.compare(0, prefix.size(), prefix) != 0) continue;
      if (function.file >= 0 && local.file >= 0 && local.file != function.file) continue;
      bool seen = false;
      for (const std::string& name : counted) seen = seen || name == local.name;
      if (seen) continue;
      counted.push_back(local.name);
      total += local.size;
    }
  }
  return total;
}

}  // namespace hostrt::detail
