// tsgen: writes a transport stream from a text description.
//   tsgen [-d description.txt] [-o out.ts] [--sections list.txt]
// Without -d the built-in description with every feature is used.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tsgen/tsgen.h"

namespace {

// Turns a description, read from a file or built in, into a transport stream and writes it to a
// file or standard output, with a text list of the sections on request. Failures travel as
// exceptions to main, which prints them and returns 1; wrong arguments print this usage and return
// 2. Messages go to standard error because standard output may be carrying the stream.
void usage() {
  std::cerr << "usage: tsgen [-d description] [-o output.ts] [--sections list.txt]\n"
               "  -d FILE          text description (default: built-in)\n"
               "  -o FILE          output transport stream (default: standard output)\n"
               "  --sections FILE  list of emitted sections: pid first last damaged hex\n";
}

// Binary mode keeps the bytes as they are. An empty file gives an empty string, while one that
// cannot be opened throws.
std::string read_file(const char *path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot open ") + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_sections(const char *path, const tsgen::Output &output) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error(std::string("cannot write ") + path);
  for (const tsgen::Section &s : output.sections) {
    // The longest line head is 51 characters, with two 20-digit numbers, so 64 bytes hold it.
    char head[64];
    std::snprintf(head, sizeof head, "0x%04x %llu %llu %d ", s.pid, static_cast<unsigned long long>(s.first_packet),
                  static_cast<unsigned long long>(s.last_packet), s.damaged ? 1 : 0);
    out << head;
    for (uint8_t b : s.bytes) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", b);
      out << hex;
    }
    out << '\n';
  }
}

}  // namespace

int main(int argc, char **argv) {
  const char *description_path = nullptr;
  const char *output_path = nullptr;
  const char *sections_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    // An option that stands last without its value matches no branch and ends in the usage text.
    bool has_value = i + 1 < argc;
    if (!std::strcmp(argv[i], "-d") && has_value) description_path = argv[++i];
    else if (!std::strcmp(argv[i], "-o") && has_value) output_path = argv[++i];
    else if (!std::strcmp(argv[i], "--sections") && has_value) sections_path = argv[++i];
    else {
      usage();
      return 2;
    }
  }
  try {
    tsgen::Description description = description_path ? tsgen::parse_description(read_file(description_path))
                                                       : tsgen::default_description();
    tsgen::Output output = tsgen::generate(description);
    if (output_path) {
      // The file is opened after generating, so a faulty description does not empty an earlier
      // output.
      std::ofstream out(output_path, std::ios::binary);
      if (!out) throw std::runtime_error(std::string("cannot write ") + output_path);
      out.write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
      if (!out) throw std::runtime_error(std::string("write failed: ") + output_path);
    } else {
      std::cout.write(reinterpret_cast<const char *>(output.ts.data()), static_cast<std::streamsize>(output.ts.size()));
    }
    // The list comes last; if it fails, the stream has already been written.
    if (sections_path) write_sections(sections_path, output);
  } catch (const std::exception &e) {
    std::cerr << "tsgen: " << e.what() << '\n';
    return 1;
  }
  return 0;
}
