// The XML pull reader against expat and libxml2's pull reader on file
// delivery tables of 1 KB, 100 KB and 10 MB. Each parser visits every
// element and copies out its name and every attribute value. Not like for
// like: the anchors check that the text is well-formed (end tags match
// their start tags, names and characters are legal, one root); ours only
// walks the tags and does not, so part of its lead is work it skips.
#include <benchmark/benchmark.h>
#include <expat.h>
#include <libxml/parser.h>
#include <libxml/xmlreader.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "ratio_reporter.h"
#include "zemta/pemu_xml.h"

namespace {

// Builds file delivery tables of growing size and times three parsers on them. Each reader returns
// the summed length of all element names and attribute values, which forces it to fetch every
// string and gives one number to compare. main requires the three sums to agree for a size before
// it registers that size's benchmarks, then runs them all together. A new reader must count the
// same strings, the xmlns value included.
std::string make_fdt(size_t target_size) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<FDT-Instance xmlns=\"urn:IETF:metadata:2005:FLUTE:FDT\" Expires=\"3600000000\">\n";
  char line[512];
  // The size is tested before a line is added, so the text passes the target by less than one line
  // plus the closing tag.
  for (unsigned toi = 1; text.size() < target_size; ++toi) {
    std::snprintf(line, sizeof line,
                  "  <File TOI=\"%u\" Content-Location=\"http://esg.example.net/fragments/%u.xml\" "
                  "Content-Length=\"%u\" Content-Type=\"text/xml\" Content-Encoding='gzip' "
                  "Content-MD5=\"Q2hlY2sgSW50ZWdyaXR5IQ==\"/>\n",
                  toi, toi * 7919u, 200u + toi % 5000u);
    text += line;
  }
  text += "</FDT-Instance>\n";
  return text;
}

// Sums lengths as the other readers do: an element File with the single attribute TOI="1" adds 4 +
// 1 = 5. The calls return 0 while there is something to read, and one buffer serves names and
// values in turn.
size_t read_ours(const std::string &text) {
  pemu_xml_document doc{};
  pemu_xml_load_string(&doc, text.data(), text.size());
  char buffer[PEMU_XML_ATTRIBUTE_VALUE_SIZE];
  size_t sum = 0;
  while (pemu_xml_element_next(&doc) == 0) {
    if (pemu_xml_element_get_name(&doc, buffer, sizeof buffer) == 0) sum += std::strlen(buffer);
    while (pemu_xml_element_attribute_next(&doc) == 0) {
      if (pemu_xml_element_get_attribute_value(&doc, buffer, sizeof buffer) == 0) sum += std::strlen(buffer);
    }
  }
  return sum;
}

void XMLCALL expat_start(void *data, const XML_Char *name, const XML_Char **attributes) {
  size_t &sum = *static_cast<size_t *>(data);
  sum += std::strlen(name);
  // Expat passes names and values alternately, ended by a null pointer, so the value sits at a[1]
  // and the step is two.
  for (const XML_Char **a = attributes; *a; a += 2) sum += std::strlen(a[1]);
}

void XMLCALL expat_end(void *, const XML_Char *) {}

size_t read_expat(const std::string &text) {
  size_t sum = 0;
  // Created without namespace handling, so xmlns is reported as an ordinary attribute and enters
  // the sum.
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &sum);
  XML_SetElementHandler(parser, expat_start, expat_end);
  // The final 1 marks this as the last piece, since the whole text is passed at once.
  XML_Parse(parser, text.data(), static_cast<int>(text.size()), 1);
  XML_ParserFree(parser);
  return sum;
}

size_t read_libxml2(const std::string &text) {
  size_t sum = 0;
  xmlTextReaderPtr reader = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
  while (xmlTextReaderRead(reader) == 1) {
    // The reader also stops at end tags and at the white space between elements, which must not be
    // counted.
    if (xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) continue;
    sum += std::strlen(reinterpret_cast<const char *>(xmlTextReaderConstName(reader)));
    while (xmlTextReaderMoveToNextAttribute(reader) == 1)
      sum += std::strlen(reinterpret_cast<const char *>(xmlTextReaderConstValue(reader)));
  }
  xmlFreeTextReader(reader);
  return sum;
}

template <size_t (*Read)(const std::string &)>
void run(benchmark::State &state, const std::string *text) {
  for (auto _ : state) benchmark::DoNotOptimize(Read(*text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text->size()));
}

}  // namespace

int main(int argc, char **argv) {
  xmlInitParser();
  static const struct {
    const char *label;
    size_t size;
  } sizes[] = {{"xml_fdt_1KB", 1024}, {"xml_fdt_100KB", 100 * 1024}, {"xml_fdt_10MB", 10 * 1024 * 1024}};
  // The registered benchmarks keep pointers to these strings, so they must neither move nor go
  // away before the run ends.
  static std::string texts[3];
  const int count = zemta_bench::full_or_smoke(3, 1);
  for (int i = 0; i < count; ++i) {
    texts[i] = make_fdt(sizes[i].size);
    const size_t ours = read_ours(texts[i]);
    if (ours != read_expat(texts[i]) || ours != read_libxml2(texts[i])) {
      std::fprintf(stderr, "%s: the parsers disagree\n", sizes[i].label);
      return 1;
    }
    const std::string label = sizes[i].label;
    benchmark::RegisterBenchmark((label + "/ours").c_str(), run<read_ours>, &texts[i]);
    benchmark::RegisterBenchmark((label + "/expat").c_str(), run<read_expat>, &texts[i]);
    benchmark::RegisterBenchmark((label + "/libxml2").c_str(), run<read_libxml2>, &texts[i]);
  }
  std::printf("Note: expat and libxml2 check well-formedness; ours does not.\n");
  const int result = zemta_bench::run_with_ratios(argc, argv);
  // Only after the run, because the libxml2 benchmarks use the library until then.
  xmlCleanupParser();
  return result;
}
