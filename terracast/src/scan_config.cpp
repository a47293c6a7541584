// scan_conf.txt: the languages a deployment offers, and the built-in list
// used without it.
#include <cstring>

#include "broadcast_plugin_impl.h"
#include "vimbal/string_utils.h"
#include "zemta/pemu_file.h"

namespace {

// Bytes of scan_conf.txt that are read; the rest of a longer file is not.
constexpr uint32_t kScanConfigBytes = 2048;

// Text of nothing but blanks becomes empty, which the caller then skips; "deu \r" becomes "deu".
std::string withoutTrailingBlanks(std::string text) {
  const size_t last = text.find_last_not_of(" \n\r\t");
  text.erase(last == std::string::npos ? 0 : last + 1);
  return text;
}

}  // namespace

// Fills scanLanguages from lines such as lang:deu and returns whether at least one was taken. The
// old list is cleared first, so a missing or unreadable file leaves it empty.
bool BroadcastPluginImpl::readScanConfig(const std::string &path) {
  scanLanguages.clear();
  pemu_file file;
  if (pemu_file_open(&file, path.c_str(), "r") != 0) return false;
  // One byte more than is read, so the text always ends in a zero.
  char buffer[kScanConfigBytes + 1];
  std::memset(buffer, 0, sizeof(buffer));
  uint32_t count = 0;
  // A failed read is treated like an empty file, whatever the buffer received.
  if (pemu_file_read(&file, buffer, kScanConfigBytes, &count) != 0) count = 0;
  pemu_file_close(&file);
  buffer[count] = '\0';

  std::vector<std::string> lines;
  tokenize(buffer, &lines, "\n");
  bool taken = false;
  for (const std::string &line : lines) {
    if (line[0] == '#' || line.size() < 3) continue;
    std::vector<std::string> pieces;
    tokenize(line, &pieces, ":\n");
    // The key is compared untrimmed, so "lang :deu" is ignored; only the value loses its trailing
    // blanks. Lines that do not give exactly two pieces are skipped.
    if (pieces.size() != 2 || pieces[0] != "lang") continue;
    const std::string language = withoutTrailingBlanks(pieces[1]);
    if (language.empty()) continue;
    scanLanguages.push_back(language);
    taken = true;
  }
  return taken;
}

std::vector<std::string> BroadcastPluginImpl::getLanguageCodes() {
  // Each literal but the last ends in a space; without it the codes on both sides of a line break
  // would run together. Some codes occur twice, such as hye and mkd, and nothing here removes the
  // repeats.
  static const char *const kCodes =
      "aar abk afr sqi amh ara hye asm ave aym aze bak eus bel ben bih bis bod bos bre bul mya cat ces cha che zho "
      "chu chv cor cos cym ces dan deu ger dut dzo ell eng epo est eus fao fas fij fin fra fry kat deu gla gle glg "
      "glv ell grn guj hau heb her hin hmo hrv hun hye isl ido iku ile ina ind ipk isl ita jav jpn kal kan kas kat "
      "kaz khm kik kin kir kom kor kua kur lao lat lav lim lin lit ltz mkd mah mal mri mar msa mkd mlg mlt mol mon "
      "mri msa mya nau nav nbl nde ndo nep nld nor nno nob nya oci ori orm oss pan fas pli pol por pus que roh ron "
      "run rus sag san srp hrv sin slk slv sme smo sna snd som sot spa sqi srd srp ssw sun swa swe tah tam tat tel "
      "tgk tgl tha bod tir ton tsn tso tuk tur twi uig ukr urd uzb vie vol cym wln wol xho yid yor zha zho zul";
  std::vector<std::string> codes;
  tokenize(kCodes, &codes, " ");
  return codes;
}
