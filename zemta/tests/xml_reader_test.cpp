/*
 * Checks a forward-moving XML reader that works as a cursor over text it does not copy. Moves
 * select the current element, a scan within it selects the current attribute, and the getters read
 * whatever is selected, so a move has to succeed before a read makes sense. Moves and getters
 * return 0 on success; here 1 mostly means that nothing suitable was found and 28 that the buffer
 * is too small. The calls that ask whether something matches return 1 for yes and 0 for no.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "zemta/pemu_xml.h"

namespace {

// Keeps the text and its cursor together for one test. The document points into text_, so an
// instance has to stay where it was built: a copy's document would still point into the first
// one's text.
class XmlText {
 public:
  explicit XmlText(std::string text) : text_(std::move(text)) {
    EXPECT_EQ(0, pemu_xml_load_string(&doc_, text_.data(), text_.size()));
  }
  pemu_xml_document *doc() { return &doc_; }

  // Needs a current element; before the first successful move the getter returns 1 and the
  // expectation fails.
  std::string name() {
    char buffer[128];
    EXPECT_EQ(0, pemu_xml_element_get_name(&doc_, buffer, sizeof buffer));
    return buffer;
  }
  // Needs an attribute selected by attribute_next or attribute_find, as does attribute_value().
  std::string attribute_name() {
    char buffer[128];
    EXPECT_EQ(0, pemu_xml_element_get_attribute_name(&doc_, buffer, sizeof buffer));
    return buffer;
  }
  std::string attribute_value() {
    char buffer[128];
    EXPECT_EQ(0, pemu_xml_element_get_attribute_value(&doc_, buffer, sizeof buffer));
    return buffer;
  }
  std::string value() {
    char buffer[256];
    EXPECT_EQ(0, pemu_xml_element_get_value(&doc_, buffer, sizeof buffer));
    return buffer;
  }
  // "name@depth" of every element in document order.
  std::vector<std::string> walk() {
    // Starts from the current position and uses the document up: afterwards the cursor rests on
    // the last element, so a second walk needs pemu_xml_rewind first.
    std::vector<std::string> out;
    while (pemu_xml_element_next(&doc_) == 0) out.push_back(name() + "@" + std::to_string(doc_.depth));
    return out;
  }

 private:
  std::string text_;  // owns the bytes the document points into
  pemu_xml_document doc_{};
};

using Walk = std::vector<std::string>;

TEST(XmlReader, WalksElementsWithTheirDepths) {
  // A '>' inside quotes does not end a tag, and markup inside comments, CDATA or a DOCTYPE is no
  // element. End tags bring the depth back, so d follows c@3 as d@2. Cut-off input is tolerated:
  // "<a" still counts as an element, while a lone '<' without a name does not.
  struct Case {
    const char *text;
    Walk expected;
  } cases[] = {
      {"<fdt><file/><file/></fdt>", {"fdt@1", "file@2", "file@2"}},
      {"<?xml version=\"1.0\"?>\n<a>\n  <b><c>x</c></b>\n  <d/>\n</a>", {"a@1", "b@2", "c@3", "d@2"}},
      {"<a><b x='/>'/><c/></a>", {"a@1", "b@2", "c@2"}},
      {"<a x=\"1>2\"><b/></a>", {"a@1", "b@2"}},
      {"<!DOCTYPE a [ <!ELEMENT a ANY> ]><a/>", {"a@1"}},
      {"<a><!-- <b>not an element</b> --><c/></a>", {"a@1", "c@2"}},
      {"<a><![CDATA[<b/>]]><c/></a>", {"a@1", "c@2"}},
      {"<x:fdt xmlns:x='urn:x'><x:file/></x:fdt>", {"x:fdt@1", "x:file@2"}},
      {"<a>", {"a@1"}},
      {"", {}},
      {"text only <", {}},
      {"<a", {"a@1"}},
  };
  for (const Case &c : cases) {
    XmlText xml(c.text);
    EXPECT_EQ(c.expected, xml.walk()) << c.text;
  }
}

TEST(XmlReader, FailedMoveKeepsTheElement) {
  XmlText xml("<fdt><file a='1'/><file a='2'/></fdt>");
  pemu_xml_document *doc = xml.doc();
  ASSERT_EQ(0, pemu_xml_element_next(doc));
  EXPECT_EQ(1, pemu_xml_element_step_over(doc));  // the root has no sibling
  EXPECT_EQ("fdt", xml.name());
  EXPECT_EQ(1, doc->depth);

  // Peek reports the depth the next move would reach, here 2 for the first file.
  int32_t depth = 0;
  EXPECT_EQ(0, pemu_xml_element_peek(doc, &depth));
  EXPECT_EQ(2, depth);
  EXPECT_EQ("fdt", xml.name());  // peeking does not move

  ASSERT_EQ(0, pemu_xml_element_find_next(doc, "file"));
  // Goes from the first file to its sibling. The attribute scan begins anew on each element, so
  // the next attribute read is the one with value 2.
  ASSERT_EQ(0, pemu_xml_element_step_over(doc));
  ASSERT_EQ(0, pemu_xml_element_attribute_next(doc));
  EXPECT_EQ("2", xml.attribute_value());
  // On the last element both moving and peeking fail, and name and depth stay as they were.
  EXPECT_EQ(1, pemu_xml_element_next(doc));
  EXPECT_EQ(1, pemu_xml_element_peek(doc, &depth));
  EXPECT_EQ("file", xml.name());
  EXPECT_EQ(2, doc->depth);

  // Rewinding goes to the place before the root, hence depth 0; the next move reaches the root
  // again.
  EXPECT_EQ(0, pemu_xml_rewind(doc));
  EXPECT_EQ(0, doc->depth);
  EXPECT_EQ((Walk{"fdt@1", "file@2", "file@2"}), xml.walk());
}

TEST(XmlReader, StepOverSkipsDescendants) {
  XmlText xml("<r><a><b><c/></b></a><d/><e><f/></e></r>");
  pemu_xml_document *doc = xml.doc();
  ASSERT_EQ(0, pemu_xml_element_find_next(doc, "a"));
  // Stepping over a passes b and c and lands on d, whereas pemu_xml_element_next further down
  // enters e and reaches f.
  ASSERT_EQ(0, pemu_xml_element_step_over(doc));
  EXPECT_EQ("d", xml.name());
  ASSERT_EQ(0, pemu_xml_element_step_over(doc));
  EXPECT_EQ("e", xml.name());
  ASSERT_EQ(0, pemu_xml_element_next(doc));
  EXPECT_EQ("f", xml.name());
  // The search runs to the end without a hit, yet the cursor must still be on f.
  EXPECT_EQ(1, pemu_xml_element_find_next(doc, "missing"));
  EXPECT_EQ("f", xml.name());
}

TEST(XmlReader, PrefixedNames) {
  XmlText xml("<x:file/>");
  ASSERT_EQ(0, pemu_xml_element_next(xml.doc()));
  // The comparison takes only the part after the colon and wants all of it: neither the prefixed
  // name nor the shortened "fil" matches. Reading the name still gives the prefix.
  EXPECT_EQ(1, pemu_xml_element_is(xml.doc(), "file"));
  EXPECT_EQ(0, pemu_xml_element_is(xml.doc(), "x:file"));
  EXPECT_EQ(0, pemu_xml_element_is(xml.doc(), "fil"));
  EXPECT_EQ("x:file", xml.name());
}

TEST(XmlReader, AttributesInBothQuoteStyles) {
  // Blanks around the equals sign are allowed, and the quote character not used as delimiter is
  // plain text within the value.
  XmlText xml("<e a='5' b = \"x y\" c='it\"s' d=\"it's\"/>");
  pemu_xml_document *doc = xml.doc();
  ASSERT_EQ(0, pemu_xml_element_next(doc));
  std::vector<std::pair<std::string, std::string>> seen;
  while (pemu_xml_element_attribute_next(doc) == 0) seen.emplace_back(xml.attribute_name(), xml.attribute_value());
  EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{
                {"a", "5"}, {"b", "x y"}, {"c", "it\"s"}, {"d", "it's"}}),
            seen);

  // Finds b although the loop has already run past the last attribute, so a find does not depend
  // on where the scan stands.
  ASSERT_EQ(0, pemu_xml_element_attribute_find(doc, "b"));
  EXPECT_EQ(1, pemu_xml_element_attribute_is(doc, "b"));
  // Starts at 99 to show that the call writes: "x y" has no leading digits and gives 0 with a
  // success code.
  uint32_t number = 99;
  EXPECT_EQ(0, pemu_xml_element_get_attribute_value_uint32(doc, &number));
  EXPECT_EQ(0u, number);
  // After a find, iteration starts again from the first attribute.
  ASSERT_EQ(0, pemu_xml_element_attribute_next(doc));
  EXPECT_EQ("a", xml.attribute_name());
  // A failed find leaves no attribute selected. Reading the value then returns 1, not 28, even
  // with a null buffer of size 0, and the scan restarts at a.
  EXPECT_EQ(1, pemu_xml_element_attribute_find(doc, "z"));
  EXPECT_EQ(1, pemu_xml_element_get_attribute_value(doc, nullptr, 0));
  ASSERT_EQ(0, pemu_xml_element_attribute_next(doc));
  EXPECT_EQ("a", xml.attribute_name());
}

TEST(XmlReader, AttributeValueReaders) {
  // Number reading skips leading blanks and stops at the first non-digit, so "  42x" gives 42 and
  // an empty value gives 0. 4294967295 is the largest uint32_t; one more is an error instead of
  // wrapping to 0.
  struct Case {
    const char *value;
    int uint_result;
    uint32_t number;
    int is_true;
  } cases[] = {
      {"5", 0, 5, 0},          {"  42x", 0, 42, 0},     {"4294967295", 0, 4294967295u, 0},
      {"4294967296", 1, 0, 0}, {"12345678901", 1, 0, 0}, {"", 0, 0, 0},
      {"1", 0, 1, 1},          {"true", 0, 0, 1},       {"True", 0, 0, 1},
      {"TRUE", 0, 0, 1},       {"truex", 0, 0, 1},      {"trueue", 0, 0, 0},
      {"false", 0, 0, 0},      {"tru", 0, 0, 0},
  };
  for (const Case &c : cases) {
    XmlText xml(std::string("<e v='") + c.value + "'/>");
    ASSERT_EQ(0, pemu_xml_element_next(xml.doc()));
    ASSERT_EQ(0, pemu_xml_element_attribute_next(xml.doc()));
    uint32_t number = 0;
    EXPECT_EQ(c.uint_result, pemu_xml_element_get_attribute_value_uint32(xml.doc(), &number)) << c.value;
    // After an overflow the content of number is left open, so it is compared only on success.
    if (c.uint_result == 0) {
      EXPECT_EQ(c.number, number) << c.value;
    }
    EXPECT_EQ(c.is_true, pemu_xml_element_attribute_value_is_true(xml.doc())) << c.value;
  }
}

TEST(XmlReader, AttributeValueIsComparesTheWholeValue) {
  XmlText xml("<e enc='gzip' empty=''/>");
  pemu_xml_document *doc = xml.doc();
  ASSERT_EQ(0, pemu_xml_element_next(doc));
  ASSERT_EQ(0, pemu_xml_element_attribute_find(doc, "enc"));
  EXPECT_EQ(1, pemu_xml_element_attribute_value_is(doc, "gzip"));
  // One longer and one shorter candidate, so that a match on a common beginning is not enough in
  // either direction.
  EXPECT_EQ(0, pemu_xml_element_attribute_value_is(doc, "gzip2"));
  EXPECT_EQ(0, pemu_xml_element_attribute_value_is(doc, "gzi"));
  ASSERT_EQ(0, pemu_xml_element_attribute_find(doc, "empty"));
  EXPECT_EQ(0, pemu_xml_element_attribute_value_is(doc, "gzip"));
  EXPECT_EQ(1, pemu_xml_element_attribute_value_is(doc, ""));
}

TEST(XmlReader, ValuesAndEntities) {
  // References that name no character stay as written: unknown names, a bare &, &#0; and the
  // surrogate &#xD800;. The valid ones become A, B and U+00E9. CDATA is taken literally and blanks
  // around it are dropped, while blanks in plain text are kept. A child element or a comment next
  // to the text makes the read fail.
  struct Case {
    const char *text;
    int result;
    const char *value;
  } cases[] = {
      {"<v>a &amp; b &lt;c&gt;</v>", 0, "a & b <c>"},
      {"<v>&apos;&quot;&unknown; & &#65;&#x42;&#xe9;&#0;&#xD800;&#;</v>", 0, "'\"&unknown; & AB\xC3\xA9&#0;&#xD800;&#;"},
      {"<v> spaced </v>", 0, " spaced "},
      {"<v></v>", 0, ""},
      {"<v a='>'>t</v>", 0, "t"},
      {"<v><![CDATA[a &amp; <b>]]></v>", 0, "a &amp; <b>"},
      {"<v>  <![CDATA[x]]>  </v>", 0, "x"},
      {"<v><c>x</c>text</v>", 1, ""},
      {"<v>text<c/></v>", 1, ""},
      {"<v><!-- c -->t</v>", 1, ""},
      {"<v/>", 1, ""},
      {"<v>unterminated", 1, ""},
      {"<v><![CDATA[open</v>", 1, ""},
  };
  for (const Case &c : cases) {
    XmlText xml(c.text);
    ASSERT_EQ(0, pemu_xml_element_next(xml.doc()));
    // Prefilled so that the failing rows prove that the buffer is set to an empty string.
    char buffer[64] = "junk";
    EXPECT_EQ(c.result, pemu_xml_element_get_value(xml.doc(), buffer, sizeof buffer)) << c.text;
    EXPECT_STREQ(c.value, buffer) << c.text;
  }
}

TEST(XmlReader, RawValueLengthAndFit) {
  XmlText xml("<v>a &amp; b &lt;c&gt;</v>");
  pemu_xml_document *doc = xml.doc();
  ASSERT_EQ(0, pemu_xml_element_next(doc));
  size_t length = 0;
  EXPECT_EQ(0, pemu_xml_element_get_value_length(doc, &length));
  // Counts the bytes before decoding: &amp; takes 5, &lt; and &gt; take 4 each, and the other 6
  // characters make 19.
  EXPECT_EQ(19u, length);

  char buffer[32];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(0, pemu_xml_element_get_value(doc, buffer, 20));  // exactly size - 1 raw bytes
  EXPECT_STREQ("a & b <c>", buffer);
  std::memset(buffer, 'x', sizeof buffer);
  // The size check also uses the undecoded length: 19 bytes and a terminator need 20, although the
  // decoded text has only 9 characters.
  EXPECT_EQ(28, pemu_xml_element_get_value(doc, buffer, 19));
  EXPECT_STREQ("", buffer);

  XmlText empty("<e/>");
  ASSERT_EQ(0, pemu_xml_element_next(empty.doc()));
  // A leftover 7 shows that the failing call resets the length to 0.
  length = 7;
  EXPECT_EQ(1, pemu_xml_element_get_value_length(empty.doc(), &length));
  EXPECT_EQ(0u, length);
}

TEST(XmlReader, NamesThatDoNotFitAreRefused) {
  XmlText xml("<element attribute='value'/>");
  pemu_xml_document *doc = xml.doc();
  char buffer[8] = "junk";
  // No element is selected yet, so this is 1 and not a complaint about the size.
  EXPECT_EQ(1, pemu_xml_element_get_name(doc, buffer, sizeof buffer));
  ASSERT_EQ(0, pemu_xml_element_next(doc));
  // "element" has 7 letters and needs 8 bytes with its terminator; at 7 nothing is cut short, the
  // result is empty instead.
  EXPECT_EQ(28, pemu_xml_element_get_name(doc, buffer, 7));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(0, pemu_xml_element_get_name(doc, buffer, 8));
  EXPECT_STREQ("element", buffer);
  ASSERT_EQ(0, pemu_xml_element_attribute_next(doc));
  EXPECT_EQ(28, pemu_xml_element_get_attribute_name(doc, buffer, sizeof buffer));
  EXPECT_EQ(0, pemu_xml_element_get_attribute_value(doc, buffer, 6));
  EXPECT_STREQ("value", buffer);
  EXPECT_EQ(28, pemu_xml_element_get_attribute_value(doc, buffer, 5));
}

TEST(XmlReader, MalformedAttributesEndTheList) {
  // Missing value, missing quotes, open quote, missing name and a cut-off tag. The element itself
  // can still be entered each time; only its attribute list is empty.
  const char *texts[] = {"<e a/>", "<e a=5/>", "<e a='open/>", "<e =''>", "<e"};
  for (const char *text : texts) {
    XmlText xml(text);
    ASSERT_EQ(0, pemu_xml_element_next(xml.doc()));
    EXPECT_EQ(1, pemu_xml_element_attribute_next(xml.doc())) << text;
  }
}

TEST(XmlReader, ElementExtent) {
  // The extent runs from the opening '<' to just past the '>' of the matching end tag. Inner
  // elements of the same name are counted, so the first row ends at the outer </a>; an end tag in
  // a quoted value or a comment does not count. Text that stops before the end tag is complete
  // gives 45, a malformed end tag gives 1.
  struct Case {
    const char *text;
    const char *element;
    int result;
    const char *extent;
  } cases[] = {
      {"<r><a x='</a>'><a/><b><a>t</a></b></a><c/></r>", "a", 0, "<a x='</a>'><a/><b><a>t</a></b></a>"},
      {"<r><a/><c/></r>", "a", 0, "<a/>"},
      {"<r><a><!-- </a> --></a ></r>", "a", 0, "<a><!-- </a> --></a >"},
      {"<r><a><b></b></a", "a", 45, nullptr},
      {"<r><a><b></b x></a></r>", "a", 1, nullptr},
  };
  for (const Case &c : cases) {
    XmlText xml(c.text);
    ASSERT_EQ(0, pemu_xml_element_find_next(xml.doc(), c.element));
    // Non-null at first, so the null checks for result 45 prove that both pointers were written.
    const char *start = "x";
    const char *end = "x";
    EXPECT_EQ(c.result, pemu_xml_element_outside(xml.doc(), &start, &end)) << c.text;
    if (c.extent) {
      EXPECT_EQ(c.extent, std::string(start, end)) << c.text;
    } else if (c.result == 45) {
      EXPECT_EQ(nullptr, start);
      EXPECT_EQ(nullptr, end);
    }
  }
}

TEST(XmlReader, AttributeTables) {
  XmlText xml("<File TOI='3' Content-Location='a.xml' Content-Length='12' Other='x'/>");
  pemu_xml_document *doc = xml.doc();
  ASSERT_EQ(0, pemu_xml_element_next(doc));
  // Rows of values follow the order of names, not that of the document, and a name that the
  // element lacks gets an empty row, which replaces "stale".
  const char *names[] = {"Content-Location", "TOI", "Content-Encoding"};
  char values[3][PEMU_XML_ATTRIBUTE_VALUE_SIZE];
  std::strcpy(values[2], "stale");
  ASSERT_EQ(0, pemu_xml_element_get_attributes(doc, names, values, 3));
  EXPECT_STREQ("a.xml", values[0]);
  EXPECT_STREQ("3", values[1]);
  EXPECT_STREQ("", values[2]);

  ASSERT_EQ(0, pemu_xml_element_attribute_find(doc, "TOI"));  // restarts the attribute scan
  std::strcpy(values[0], "kept");
  // Cleared so that the 3 expected below must come from this call and not from the one before.
  values[1][0] = '\0';
  ASSERT_EQ(0, pemu_xml_element_collect_attributes(doc, names, values, 1, 2));
  EXPECT_STREQ("kept", values[0]);
  EXPECT_STREQ("3", values[1]);
  EXPECT_EQ(2, pemu_xml_element_collect_attributes(doc, names, values, 2, 1));

  // Exactly as long as a row, which leaves no space for the terminator. The call as a whole still
  // succeeds, and the row, which held 3 until now, comes out empty.
  std::string long_value(PEMU_XML_ATTRIBUTE_VALUE_SIZE, 'v');
  XmlText big("<File TOI='" + long_value + "'/>");
  ASSERT_EQ(0, pemu_xml_element_next(big.doc()));
  ASSERT_EQ(0, pemu_xml_element_get_attributes(big.doc(), names, values, 2));
  EXPECT_STREQ("", values[1]);
}

TEST(XmlReader, DecodeEntitiesChecksItsBuffer) {
  char buffer[4] = "abc";
  // Four input bytes need a size of five, counted before decoding.
  EXPECT_EQ(28, pemu_xml_decode_entities("abcd", 4, buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(0, pemu_xml_decode_entities("&lt;", 4, buffer, 5));
  EXPECT_STREQ("<", buffer);
  // With size 0 there is no place even for a terminator, so the null buffer must not be written
  // to.
  EXPECT_EQ(28, pemu_xml_decode_entities("x", 1, nullptr, 0));
}

TEST(XmlReader, LargeAndDeepDocuments) {
  std::string fdt = "<FDT-Instance Expires='1'>";
  for (int toi = 1; toi <= 10000; ++toi)
    fdt += "<File TOI='" + std::to_string(toi) + "' Content-Location='f" + std::to_string(toi) + "'/>";
  fdt += "</FDT-Instance>";
  XmlText xml(fdt);
  pemu_xml_document *doc = xml.doc();
  const char *names[] = {"TOI", "Content-Location"};
  char values[2][PEMU_XML_ATTRIBUTE_VALUE_SIZE];
  uint64_t toi_sum = 0;
  int files = 0;
  // Each search goes on behind the current File, so the loop needs no extra move and ends when no
  // further one is found.
  while (pemu_xml_element_find_next(doc, "File") == 0) {
    ASSERT_EQ(2, doc->depth);
    ASSERT_EQ(0, pemu_xml_element_get_attributes(doc, names, values, 2));
    // Both values carry the same number, so a mix-up between neighbouring elements would show
    // here.
    ASSERT_EQ(std::string("f") + values[0], values[1]);
    toi_sum += std::strtoul(values[0], nullptr, 10);
    ++files;
  }
  EXPECT_EQ(10000, files);
  // The sum 1 + 2 + ... + 10000 is 50005000; together with the count it would expose an element
  // that was visited twice in place of another.
  EXPECT_EQ(10000ull * 10001 / 2, toi_sum);

  // Nesting far deeper than any table: nothing in the reader recurses.
  const int levels = 200000;
  std::string deep;
  for (int i = 0; i < levels; ++i) deep += "<d>";
  for (int i = 0; i < levels; ++i) deep += "</d>";
  XmlText nested(deep);
  int32_t deepest = 0;
  while (pemu_xml_element_next(nested.doc()) == 0) deepest = nested.doc()->depth;
  // The loop keeps the depth of the last element, which is the innermost one.
  EXPECT_EQ(levels, deepest);
  ASSERT_EQ(0, pemu_xml_rewind(nested.doc()));
  ASSERT_EQ(0, pemu_xml_element_next(nested.doc()));
  const char *start = nullptr;
  const char *end = nullptr;
  // The matching end tag of the root is the last one in the text, so the extent must cover all
  // 200000 * (3 + 4) = 1400000 bytes.
  ASSERT_EQ(0, pemu_xml_element_outside(nested.doc(), &start, &end));
  EXPECT_EQ(deep.size(), static_cast<size_t>(end - start));
}

TEST(XmlReader, LoadsAMappedFile) {
  // A writable array, since mkdtemp replaces the six X characters in place.
  char dir[] = "/tmp/xml_reader_test_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/fdt.xml";
  const std::string text = "<FDT-Instance Expires='1'><File TOI='1' Content-Location='a'/></FDT-Instance>";
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(text.data(), 1, text.size(), f);
  // Closing flushes the buffered bytes; the file must be complete before it is loaded.
  std::fclose(f);

  pemu_xml_document doc{};
  ASSERT_EQ(0, pemu_xml_load_file(&doc, path.c_str()));
  ASSERT_EQ(0, pemu_xml_element_find_next(&doc, "File"));
  ASSERT_EQ(0, pemu_xml_element_attribute_find(&doc, "Content-Location"));
  EXPECT_EQ(1, pemu_xml_element_attribute_value_is(&doc, "a"));
  // Ends the use of the file's text; the null pointer afterwards shows that the document no longer
  // refers to it, and the same object is used for another load.
  EXPECT_EQ(0, pemu_xml_unload_file(&doc));
  EXPECT_EQ(nullptr, doc.text);

  EXPECT_EQ(36, pemu_xml_load_file(&doc, (std::string(dir) + "/missing.xml").c_str()));
  // The file has to go first, because rmdir removes only empty directories.
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace
