/* XML pull reader: walks an XML text in place, start tag by start tag,
 * without building a tree and without allocating. Names and values are
 * positions into the text until the caller copies them out. */
#ifndef ZEMTA_PEMU_XML_H
#define ZEMTA_PEMU_XML_H

#include "pemu_base.h"
#include "pemu_file.h"

PEMU_BEGIN_DECLS

/* Size of each value buffer of pemu_xml_element_get_attributes. */
#define PEMU_XML_ATTRIBUTE_VALUE_SIZE 300

/* Reader state, owned by the caller; zero it or load it before use.
 * A null position means "not known". */
typedef struct pemu_xml_document {
  const char *text;         /* first byte of the text */
  const char *text_end;     /* just past the last byte */
  size_t text_length;
  const char *search;       /* where the last move began */
  const char *cursor;       /* next byte the following scan looks at */
  const char *attribute_name;
  const char *attribute_name_end;
  const char *element_name; /* full name, prefix included */
  const char *element_name_end;
  const char *attribute_value; /* inside the quotes */
  const char *attribute_value_end;
  const char *value;        /* text value of the current element */
  const char *value_end;
  const char *cdata;        /* CDATA value of the current element */
  const char *cdata_end;
  int32_t depth;            /* start tags passed minus end tags passed */
  pemu_file file;           /* mapped file of pemu_xml_load_file */
  char path[PEMU_FILE_PATH_MAX + 1];
  /* Reader bookkeeping. */
  const char *element_tag;  /* the "<" of the current start tag */
  uint32_t in_start_tag;    /* 1 while the cursor is inside the start tag */
  uint32_t value_known;     /* 1 once the element's value was looked up */
  uint32_t mapped;          /* 1 when text is the mapped file */
} pemu_xml_document;

/* Maps the file read-only and sets the document on it; 0, or 36 when the
 * file cannot be mapped. */
PEMU_API int pemu_xml_load_file(pemu_xml_document *doc, const char *path);
/* Unmaps the file of pemu_xml_load_file and clears the document; 0. */
PEMU_API int pemu_xml_unload_file(pemu_xml_document *doc);
/* Sets the document on the caller's text, which is not copied and must
 * outlive the document; 0 (2 for a null document, or null text with a
 * length). A document loaded from a file is unloaded first by the caller. */
PEMU_API int pemu_xml_load_string(pemu_xml_document *doc, const char *text, size_t length);
/* Back to the start of the text; 0. */
PEMU_API int pemu_xml_rewind(pemu_xml_document *doc);

/* Moves to the next start tag at any depth; 0, or 1 when there is none
 * (the document then keeps its element). */
PEMU_API int pemu_xml_element_next(pemu_xml_document *doc);
/* Moves on until an element whose local name is `name`; 0, or 1 at the end. */
PEMU_API int pemu_xml_element_find_next(pemu_xml_document *doc, const char *name);
/* Moves to the next element not deeper than the current one, skipping its
 * descendants; 0, or 1 at the end (the document then keeps its element). */
PEMU_API int pemu_xml_element_step_over(pemu_xml_document *doc);
/* The depth the next element would have, without moving; 0, or 1 when
 * there is no next element. */
PEMU_API int pemu_xml_element_peek(pemu_xml_document *doc, int32_t *depth);
/* Extent of the whole current element, from its "<" to just past the ">"
 * of its end tag or "/>"; 0. 45 (both outputs null) when the text ends
 * first, 1 when an end tag is malformed or there is no current element. */
PEMU_API int pemu_xml_element_outside(pemu_xml_document *doc, const char **start, const char **end);
/* 1 when the current element's local name (after any prefix) is `name`. */
PEMU_API int pemu_xml_element_is(pemu_xml_document *doc, const char *name);
/* Copies the full element name; 0. 28 (buffer emptied) when it does not
 * fit, 1 when there is no current element. */
PEMU_API int pemu_xml_element_get_name(pemu_xml_document *doc, char *buffer, size_t size);

/* Makes the next attribute of the start tag current; 0, or 1 when there
 * is none. */
PEMU_API int pemu_xml_element_attribute_next(pemu_xml_document *doc);
/* Makes the attribute named `name` current; 0, or 1 when there is none.
 * Either way the next pemu_xml_element_attribute_next starts again from
 * the first attribute. */
PEMU_API int pemu_xml_element_attribute_find(pemu_xml_document *doc, const char *name);
/* 1 when the current attribute's name is `name`, else 0. */
PEMU_API int pemu_xml_element_attribute_is(pemu_xml_document *doc, const char *name);
/* Copies the current attribute's name; results as pemu_xml_element_get_name. */
PEMU_API int pemu_xml_element_get_attribute_name(pemu_xml_document *doc, char *buffer, size_t size);
/* Copies the current attribute's raw value (entities not decoded); results
 * as pemu_xml_element_get_name. */
PEMU_API int pemu_xml_element_get_attribute_value(pemu_xml_document *doc, char *buffer, size_t size);
/* The value read as an unsigned decimal (leading blanks, then digits up to
 * the first other byte; no digit gives 0); 0. 1 when there is no current
 * attribute, the value has 11 bytes or more or exceeds 32 bits. */
PEMU_API int pemu_xml_element_get_attribute_value_uint32(pemu_xml_document *doc, uint32_t *value);
/* 1 when the value is shorter than 6 bytes and begins with "1", "true",
 * "TRUE" or "True", else 0. */
PEMU_API int pemu_xml_element_attribute_value_is_true(pemu_xml_document *doc);
/* 1 when the current attribute's raw value equals `text`, else 0. */
PEMU_API int pemu_xml_element_attribute_value_is(pemu_xml_document *doc, const char *text);

/* Raw length of the element's value (CDATA preferred); 0, or 1 with length
 * 0 when the element has no value. */
PEMU_API int pemu_xml_element_get_value_length(pemu_xml_document *doc, size_t *length);
/* Copies the element's value, entities of a text value decoded, CDATA as it
 * stands; 0. 1 (buffer emptied) when it has no value, 28 (buffer emptied)
 * when the raw value is not shorter than size. */
PEMU_API int pemu_xml_element_get_value(pemu_xml_document *doc, char *buffer, size_t size);

/* Empties the `count` buffers, then for each following attribute of the
 * current element whose name is names[i] copies its raw value (when it is
 * shorter than the buffer) into values[i]; 0. */
PEMU_API int pemu_xml_element_get_attributes(pemu_xml_document *doc, const char *const *names,
                                             char (*values)[PEMU_XML_ATTRIBUTE_VALUE_SIZE],
                                             uint32_t count);
/* The same for the indexes first to last, without emptying the buffers;
 * 2 when first > last. */
PEMU_API int pemu_xml_element_collect_attributes(pemu_xml_document *doc, const char *const *names,
                                                 char (*values)[PEMU_XML_ATTRIBUTE_VALUE_SIZE],
                                                 uint32_t first, uint32_t last);

/* Decodes the five predefined entities and decimal or hexadecimal character
 * references of `length` raw bytes into `buffer` and terminates it; other
 * "&" are copied as they stand. 0, or 28 (buffer emptied) when the raw
 * bytes are not shorter than size. */
PEMU_API int pemu_xml_decode_entities(const char *raw, size_t length, char *buffer, size_t size);

PEMU_END_DECLS

#endif
