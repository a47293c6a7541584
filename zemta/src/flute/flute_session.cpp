// Session packet path: LCT header, payload, object completion, FDT.
#include "flute/flute_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "zemta/pemu_debug.h"
#include "zemta/pemu_file.h"
#include "zemta/pemu_msg.h"
#include "zemta/pemu_runtime.h"
#include "zemta/pemu_task.h"

namespace zemta {
namespace flute {
namespace {

// Turns each received datagram into stored symbols, completed objects and file descriptions for
// one FLUTE session, and posts the results to the requester's queue. session_handle_datagram
// drives a state machine whose steps each return the next state and share the object at work
// through session->current. The FDT arrives as TOI 0 in memory; once complete it is parsed to add,
// update or withdraw the other objects. The counts object_count and completed decide when the
// session is finished. Nothing here takes a lock, so calls for one session must not overlap.
constexpr uint32_t kSender = PEMU_QUEUE_FLUTER;

// The length comes from the array type, so a plain pointer does not compile. Longer text is cut to
// N - 1 characters and terminated: the 8 bytes of content_encoding keep at most 7.
template <size_t N>
void copy_text(char (&field)[N], const char *text) {
  std::snprintf(field, N, "%s", text);
}

bool has_flag(const pemu_flute_session *session, uint32_t flag) { return (session->flags & flag) != 0; }

// Posts a copy of the object's message as the object event. The first
// event that carries memory data hands it over to the requester.
void post_object(pemu_flute_session *session, Object *object) {
  pemu_flute_object_message event = object->message;
  // The copy brings the object's own header along, so it is cleared before the event's fields are
  // filled in.
  event.header = pemu_message{};
  event.header.message_id = PEMU_MSG_GENERIC_EVENT;
  event.header.event_number = PEMU_FLUTE_EVENT_OBJECT;
  event.header.sender_task = kSender;
  event.fdt_complete = 0;
  event.fdt_full = 0;
  event.session = session;
  event.user_value = session->user_value;
  // Only a successful post gives the data away. After a failed one the object keeps its pointer,
  // and a later event can still carry the data.
  if (pemu_msg_queue_post(session->reply_queue, &event.header, sizeof event, 1) == 0)
    object->message.data = nullptr;
}

Object *find_object(pemu_flute_session *session, uint32_t toi) {
  // The FDT object is a member of the session and is found here without an entry in objects or
  // by_toi.
  if (toi == 0) return &session->fdt;
  auto found = session->by_toi.find(toi);
  return found == session->by_toi.end() ? nullptr : found->second;
}

// Expects that find_object found nothing for this TOI. Returns null once the list holds
// PEMU_FLUTE_MAX_OBJECTS. The returned pointer stays good while the list grows, because the vector
// moves only the owning pointers and not the objects.
Object *add_object(pemu_flute_session *session, uint32_t toi) {
  if (session->objects.size() >= PEMU_FLUTE_MAX_OBJECTS) return nullptr;
  auto object = std::make_unique<Object>();
  object->message.toi = toi;
  object->message.state = PEMU_FLUTE_OBJECT_DESCRIBED;
  object->message.session = session;
  object->message.user_value = session->user_value;
  Object *added = object.get();
  session->objects.push_back(std::move(object));
  session->by_toi[toi] = added;
  return added;
}

// Raises the total once per object, however often it is described or requested; withdraw uses the
// same flag to take it back.
void count_object(pemu_flute_session *session, Object *object) {
  if (object->counted) return;
  object->counted = true;
  ++session->object_count;
}

// The storage of an object is chosen until its first symbol is stored.
void choose_storage(Object *object, uint32_t storage) {
  if (!object->prepared) object->message.storage = storage;
}

// Frees every object: a reception that cannot complete any more leaves no
// partial file behind.
void free_all_objects(pemu_flute_session *session) {
  // current may point into the list, so it is dropped before the objects are. by_toi holds bare
  // pointers and has to be emptied together with their owners.
  session->current = nullptr;
  for (auto &object : session->objects) {
    if (object->message.state == PEMU_FLUTE_OBJECT_RECEIVING) object_abandon_reception(object.get());
  }
  session->objects.clear();
  session->by_toi.clear();
}

void finish(pemu_flute_session *session) {
  session->state = kSessionFinished;
  // The object events go out before the finished event, so the requester sees them first. With
  // this flag the report also frees the objects: callers must not touch one after finish returns.
  if (has_flag(session, PEMU_FLUTE_FLAG_REPORT_AT_END)) session_final_report(session);
  session_post_finished(session);
}

// ---- LCT header --------------------------------------------------------

bool object_takes_packets(const Object &object) {
  // A requested object waits until an FDT describes it, and one that is fully received or
  // withdrawn ignores repeated transmissions whatever its accepting field says. In the remaining
  // states accepting decides.
  switch (object.message.state) {
    case PEMU_FLUTE_OBJECT_REQUESTED:
    case PEMU_FLUTE_OBJECT_RECEIVED:
    case PEMU_FLUTE_OBJECT_FINISHING:
    case PEMU_FLUTE_OBJECT_COMPLETE:
    case PEMU_FLUTE_OBJECT_WITHDRAWN:
      return false;
    default:
      return object.message.accepting == 1;
  }
}

// A new FDT-Instance replaces one whose reception did not finish.
bool take_fdt_instance(pemu_flute_session *session, Object *object, const pemu_flute_lct_header &header) {
  if (!header.has_fdt_instance) return true;
  // Senders repeat an FDT-Instance; the one last handed to the parser is not received again.
  if (header.fdt_instance_id == session->last_fdt_instance) return false;
  // has_fti shows that a reception has begun. Without the reset, symbols of two instances would
  // share one bitmap and buffer.
  if (object == &session->fdt && object->has_fti && object->reception_instance != header.fdt_instance_id)
    object_reset_reception(object);
  object->reception_instance = header.fdt_instance_id;
  object->message.fdt_instance_id = header.fdt_instance_id;
  return true;
}

// Packets of another session on the same group and port are never mixed
// in: a session started with flags but without a TSI takes the TSI of its
// first packet and keeps it.
bool take_tsi(pemu_flute_session *session, uint32_t tsi) {
  // With flags set and a request TSI of 0, a first packet with TSI 7 fixes the session to 7, and
  // packets with other TSIs are rejected from then on. With no flags the request's TSI counts as
  // known, even when it is 0.
  if (session->flags != 0 && !session->tsi_known) {
    session->tsi = tsi;
    session->tsi_known = true;
  }
  return tsi == session->tsi;
}

uint32_t read_lct_header(pemu_flute_session *session, const uint8_t *packet, size_t length,
                         pemu_flute_lct_header *header) {
  ++session->packets;
  // The parse result is tested first, so a malformed packet cannot fix the session's TSI.
  if (pemu_flute_lct_parse(packet, length, header) != 0 || !take_tsi(session, header->tsi)) {
    ++session->rejected;
    return kSessionWaiting;
  }
  Object *object = find_object(session, header->toi);
  if (!object) return kSessionWaiting;
  session->current = object;
  if (!object_takes_packets(*object)) return kSessionWaiting;
  // Must come before the FTI is taken: a new FDT-Instance clears the old reception first,
  // otherwise its FTI would be compared with that of the instance it replaces.
  if (!take_fdt_instance(session, object, *header)) return kSessionWaiting;
  if (header->has_content_encoding) object->content_encoding_code = header->content_encoding;
  if (header->has_fti && !object_take_fti(object, header->fti)) return kSessionWaiting;
  return kSessionPayload;
}

// ---- Payload -------------------------------------------------------------

uint32_t store_payload(pemu_flute_session *session, const pemu_flute_lct_header &header) {
  Object *object = session->current;
  // Only Compact No-Code (FEC Encoding ID 0, the codepoint in FLUTE) is decoded.
  if (!object || header.codepoint != 0 || header.payload_length < 4) return kSessionWaiting;
  // The length check above guarantees the four bytes read here and keeps payload_length - 4 from
  // wrapping below zero.
  const uint8_t *payload = header.payload;
  // Block and symbol number are 16 bits each, high byte first: the bytes 00 01 00 0A give sbn 1
  // and esi 10.
  uint32_t sbn = (uint32_t{payload[0]} << 8) | payload[1];
  uint32_t esi = (uint32_t{payload[2]} << 8) | payload[3];
  StorageContext context{session->directory, session->tsi, &session->memory_in_use};
  StoreResult result = object_store_symbol(object, context, sbn, esi, payload + 4, header.payload_length - 4);
  // Only a newly stored symbol can complete the object, so a duplicate, refused or failed one ends
  // the packet here.
  if (result != StoreResult::kStored || !object_all_received(*object)) return kSessionWaiting;
  // complete_current goes on only from this state.
  object->message.state = PEMU_FLUTE_OBJECT_RECEIVED;
  object->message.accepting = 0;
  return kSessionObjectDone;
}

// ---- Object completion -----------------------------------------------------

uint32_t complete_current(pemu_flute_session *session) {
  Object *object = session->current;
  if (!object || object->message.state != PEMU_FLUTE_OBJECT_RECEIVED) return kSessionWaiting;
  object_complete(object);
  // The FDT is neither posted nor counted; its data goes to the parser instead.
  if (object == &session->fdt) return kSessionFdt;
  session->current = nullptr;
  // With REPORT_AT_END the event is left to session_final_report, so that the object is not
  // reported twice.
  if (!has_flag(session, PEMU_FLUTE_FLAG_REPORT_AT_END)) post_object(session, object);
  // Objects received without being counted, as under REQUESTED_ONLY before a download request, do
  // not bring the end nearer.
  if (!object->counted) return kSessionWaiting;
  ++session->completed;
  if (session->completed != session->object_count) return kSessionWaiting;
  finish(session);
  return kSessionFinished;
}

// ---- FDT --------------------------------------------------------------------

void describe(pemu_flute_session *session, const FdtInstance &instance, const FdtFile &file) {
  // An object can exist before its description, either from an earlier FDT or from
  // session_download. A new one that no longer fits the list is skipped, and the rest of the FDT
  // is still read.
  Object *object = find_object(session, file.toi);
  if (!object) {
    object = add_object(session, file.toi);
    if (!object) return;
    if (!has_flag(session, PEMU_FLUTE_FLAG_REQUESTED_ONLY)) count_object(session, object);
  }
  pemu_flute_object_message &message = object->message;
  if (message.state == PEMU_FLUTE_OBJECT_DESCRIBED || message.state == PEMU_FLUTE_OBJECT_REQUESTED) {
    message.fdt_instance_id = session->fdt.message.fdt_instance_id;
    message.expires = instance.expires;
    // The instance's encoding serves as the default; the file's own, copied at the end, replaces
    // it.
    copy_text(object->content_encoding, instance.content_encoding);
    if (has_flag(session, PEMU_FLUTE_FLAG_RECEIVE_ALL)) message.accepting = 1;
    if (has_flag(session, PEMU_FLUTE_FLAG_STORE_FILES)) choose_storage(object, PEMU_FLUTE_STORAGE_FILE);
    // Comes second, so memory wins when both storage flags are set.
    if (has_flag(session, PEMU_FLUTE_FLAG_STORE_MEMORY)) choose_storage(object, PEMU_FLUTE_STORAGE_MEMORY);
    // Moves a requested object on as well, so that settle_objects announces it and its packets are
    // let in.
    message.state = PEMU_FLUTE_OBJECT_DESCRIBED;
  }
  message.version_id_length = instance.version_id_length;
  object->oti = file.oti;
  // Being listed in this instance saves the object from the withdrawal in settle_objects.
  message.withdrawal_mark = 0;
  if (file.has_location) copy_text(message.content_location, file.content_location);
  if (file.has_type) copy_text(message.content_type, file.content_type);
  if (file.has_length) object->content_length = file.content_length;
  if (file.has_encoding) copy_text(object->content_encoding, file.content_encoding);
}

// Reports the object as withdrawn and ends its reception; the caller
// drops it from the list.
void withdraw(pemu_flute_session *session, Object *object) {
  // Kept because the state is overwritten next, while the steps below depend on what it was.
  uint32_t previous = object->message.state;
  object->message.state = PEMU_FLUTE_OBJECT_WITHDRAWN;
  // The partial file goes first: a client told of the withdrawal must not
  // still find it.
  if (previous == PEMU_FLUTE_OBJECT_RECEIVING) object_abandon_reception(object);
  post_object(session, object);
  // A complete object leaves both counts, so 3 of 3 becomes 2 of 2. An unfinished one leaves only
  // the total, so 2 of 3 becomes 2 of 2.
  if (object->counted) {
    if (previous == PEMU_FLUTE_OBJECT_COMPLETE) --session->completed;
    --session->object_count;
  }
  session->by_toi.erase(object->message.toi);
}

// Withdraws the marked objects and announces the newly described ones;
// true when something was withdrawn.
bool settle_objects(pemu_flute_session *session) {
  bool withdrew = false;
  // Withdrawn entries are only set to null in this loop and erased after it, since erasing here
  // would invalidate the iteration.
  for (auto &object : session->objects) {
    if (object->message.withdrawal_mark) {
      withdraw(session, object.get());
      object.reset();
      withdrew = true;
    } else if (object->message.state == PEMU_FLUTE_OBJECT_DESCRIBED) {
      object->message.state = PEMU_FLUTE_OBJECT_ANNOUNCED;
      if (has_flag(session, PEMU_FLUTE_FLAG_ANNOUNCE)) post_object(session, object.get());
    }
  }
  if (withdrew) {
    auto &objects = session->objects;
    objects.erase(std::remove(objects.begin(), objects.end(), nullptr), objects.end());
  }
  return withdrew;
}

void release_fdt_data(pemu_flute_session *session) {
  Object &fdt = session->fdt;
  pemu_mem_free(fdt.message.data);
  fdt.message.data = nullptr;
  fdt.message.data_length = 0;
  // The FDT object goes back to its starting state, ready for the next instance.
  fdt.message.state = PEMU_FLUTE_OBJECT_ANNOUNCED;
  if (!has_flag(session, PEMU_FLUTE_FLAG_FIRST_FDT_ONLY)) fdt.message.accepting = 1;
}

uint32_t parse_current_fdt(pemu_flute_session *session) {
  session->current = nullptr;
  Object &fdt = session->fdt;
  if (has_flag(session, PEMU_FLUTE_FLAG_FIRST_FDT_ONLY) && session->fdt_count > 0) {
    release_fdt_data(session);
    return kSessionWaiting;
  }
  // Noted before parsing, so an instance that cannot be parsed is not received and parsed over and
  // over.
  session->last_fdt_instance = fdt.message.fdt_instance_id;
  FdtInstance instance;
  bool marked = false;
  // Calls the lambda for each file. Without data the length passed is 0, whatever data_length
  // says.
  bool parsed = parse_fdt(
      reinterpret_cast<const char *>(fdt.message.data), fdt.message.data ? fdt.message.data_length : 0, &instance,
      [&](const FdtFile &file) {
        // A complete or full instance replaces the whole list: each known object is marked once,
        // before the first description, and describe clears the mark of those still listed.
        if (!marked) {
          // Complete and FullFDT come from the instance's start tag, before any File.
          for (auto &object : session->objects)
            object->message.withdrawal_mark = (instance.complete || instance.full_fdt) ? 1 : 0;
          marked = true;
        }
        describe(session, instance, file);
      });
  // Nothing is withdrawn or announced on the strength of a broken instance. Marks left behind do
  // no harm, as the next instance that parses sets them anew before settle_objects reads them.
  if (!parsed) {
    release_fdt_data(session);
    return kSessionWaiting;
  }
  // An instance without files never ran the lambda's marking. If it is complete or full, this
  // withdraws the known objects.
  if (!marked) {
    for (auto &object : session->objects)
      object->message.withdrawal_mark = (instance.complete || instance.full_fdt) ? 1 : 0;
  }
  fdt.message.fdt_complete = instance.complete ? 1 : 0;
  fdt.message.fdt_full = instance.full_fdt ? 1 : 0;
  bool withdrew = settle_objects(session);
  ++session->fdt_count;
  release_fdt_data(session);
  // A replacement FDT may leave nothing but complete objects to wait for.
  if (withdrew && session->object_count > 0 && session->completed == session->object_count) {
    // With 3 counted objects of which 2 are complete, withdrawing the third leaves 2 of 2, and no
    // further packet would trigger the end.
    finish(session);
    return kSessionFinished;
  }
  return kSessionWaiting;
}

// <data>/<session number>/flute/<address>_<port>_<tsi>/; the address and
// port texts cannot add components of their own.
bool create_session_directory(pemu_flute_session *session, const std::string &data_directory) {
  // Without a data directory a session that stores files cannot be created.
  if (data_directory.empty()) return false;
  char leaf[128];
  std::snprintf(leaf, sizeof leaf, "%s_%s_%u", session->connection.address, session->port, session->tsi);
  pemu_file_legalize_filename(leaf, sizeof leaf, 0);
  if (std::strcmp(leaf, "..") == 0 || std::strcmp(leaf, ".") == 0) return false;
  char number[16];
  std::snprintf(number, sizeof number, "%u", session->connection.session_number);
  char directory[512];
  if (pemu_file_path_join(directory, sizeof directory, data_directory.c_str(), number, "flute", leaf, "", nullptr) != 0)
    return false;
  if (pemu_file_path_create(directory) != 0) return false;
  session->directory = directory;
  session->directory.pop_back();  // file names are joined with their own "/"
  return true;
}

void take_request(pemu_flute_session *session, pemu_flute_session_start_request *request) {
  session->request = request;
  session->reply_queue = request->reply_queue;
  session->flags = request->flags;
  session->tsi = request->tsi;
  // False only when flags are set and the request names no TSI; take_tsi then learns it.
  session->tsi_known = request->tsi != 0 || request->flags == 0;
  session->idle_timeout_ms = request->idle_timeout_ms;
  session->connection = request->connection;
  // The request's text may fill the whole array, so the copy is terminated here. The port below is
  // read for at most 7 characters for the same reason.
  session->connection.address[sizeof session->connection.address - 1] = '\0';
  std::snprintf(session->port, sizeof session->port, "%.7s", request->port);
  session->early_reception = request->early_reception;
  session->user_value = request->user_value;
  // FDT-Instance IDs have 20 bits on the wire, so this value matches none of them.
  session->last_fdt_instance = 0xFFFFFFFFu;
}

void set_up_fdt_object(pemu_flute_session *session) {
  Object &fdt = session->fdt;
  fdt.message.accepting = 1;
  fdt.message.state = PEMU_FLUTE_OBJECT_ANNOUNCED;
  fdt.message.storage = PEMU_FLUTE_STORAGE_MEMORY;
  fdt.message.session = session;
  fdt.message.user_value = session->user_value;
}

}  // namespace

pemu_flute_session *session_create(pemu_flute_session_start_request *request, const std::string &data_directory) {
  if (!request) return nullptr;
  auto *session = new (std::nothrow) pemu_flute_session;
  if (!session) return nullptr;
  take_request(session, request);
  // The address and port are checked before they name a directory.
  bool ready = pemu_socket_init(&session->socket, PEMU_SOCKET_UDP, nullptr, nullptr, session->connection.address,
                                session->port) == 0;
  if (ready && has_flag(session, PEMU_FLUTE_FLAG_STORE_FILES))
    ready = create_session_directory(session, data_directory);
  if (ready) {
    // The extra byte makes an oversized datagram show: it is read with a length above the maximum
    // and run_session drops it. The socket reads into this vector, so it must not be resized
    // later.
    session->receive_buffer.assign(PEMU_FLUTE_DATAGRAM_MAX + 1, 0);
    pemu_socket_set_buffer(&session->socket, session->receive_buffer.data(),
                           static_cast<uint32_t>(session->receive_buffer.size()));
    set_up_fdt_object(session);
  }
  if (!ready) {
    // Leaves the request with the caller, who frees it after a null result.
    session->request = nullptr;
    delete session;
    return nullptr;
  }
  return session;
}

void session_destroy(pemu_flute_session *session) {
  if (!session) return;
  session->state = kSessionClosing;
  session->current = nullptr;
  free_all_objects(session);
  if (session->fdt.message.state == PEMU_FLUTE_OBJECT_RECEIVING) object_reset_reception(&session->fdt);
  // The request was taken over by session_create and is released only here.
  pemu_mem_free(session->request);
  delete session;
}

void session_handle_datagram(pemu_flute_session *session, const uint8_t *packet, size_t length) {
  // Lives outside the loop because the payload step reads what the header step parsed.
  pemu_flute_lct_header header{};
  session->state = kSessionLctHeader;
  for (;;) {
    // A data packet that completes nothing passes through header and payload. The last symbol of
    // an FDT goes on through object done and FDT before the loop ends.
    switch (session->state) {
      case kSessionLctHeader:
        session->state = read_lct_header(session, packet, length, &header);
        break;
      case kSessionPayload:
        session->state = store_payload(session, header);
        break;
      case kSessionObjectDone:
        session->state = complete_current(session);
        break;
      case kSessionFdt:
        session->state = parse_current_fdt(session);
        break;
      default:
        // No object pointer outlives the datagram, as later calls may free the object.
        session->current = nullptr;
        return;
    }
  }
}

void session_download(pemu_flute_session *session, const pemu_flute_object_message &request) {
  Object *object = find_object(session, request.toi);
  if (object) {
    // Has no effect on an object already received, since object_takes_packets refuses it by state.
    object->message.accepting = 1;
    if (object == &session->fdt) return;  // the FDT is always read from memory
    choose_storage(object, request.storage);
    // Without REQUESTED_ONLY the object was counted when it was added.
    if (object->counted || !has_flag(session, PEMU_FLUTE_FLAG_REQUESTED_ONLY)) return;
    // The total has to rise before completed is compared with it: the first request for an object
    // already complete gives 1 of 1 and finishes the session.
    count_object(session, object);
    // Received before it was asked for: it counts as complete at once.
    if (object->message.state == PEMU_FLUTE_OBJECT_COMPLETE && ++session->completed == session->object_count)
      finish(session);
    return;
  }
  object = add_object(session, request.toi);
  if (!object) return;
  pemu_flute_object_message &message = object->message;
  message = request;
  // The copied header still holds the request's own message fields, which mean nothing in the
  // object.
  message.header = pemu_message{};
  // What the task owns is never taken from a request.
  message.data = nullptr;
  message.data_length = 0;
  message.status = 0;
  message.withdrawal_mark = 0;
  message.fdt_complete = 0;
  message.fdt_full = 0;
  message.file_path[0] = '\0';
  message.content_type[sizeof message.content_type - 1] = '\0';
  message.content_location[sizeof message.content_location - 1] = '\0';
  message.accepting = 1;
  // With early reception, packets are taken before any FDT lists the object. Otherwise it stays
  // closed until describe moves it on.
  message.state = session->early_reception ? PEMU_FLUTE_OBJECT_DESCRIBED : PEMU_FLUTE_OBJECT_REQUESTED;
  message.session = session;
  message.user_value = session->user_value;
  count_object(session, object);
}

void session_final_report(pemu_flute_session *session) {
  // Leaves the list empty, so a second call, as when a finished session is stopped, posts nothing
  // more.
  for (auto &object : session->objects) post_object(session, object.get());
  free_all_objects(session);
}

void session_post_finished(pemu_flute_session *session) {
  pemu_debug_log(PEMU_DEBUG_CATEGORY_CORE | PEMU_DEBUG_INFO, __FILE__, __LINE__,
                 "FLUTE session %s:%s TSI %u finished: %u of %u objects, %u packets, %u rejected",
                 session->connection.address, session->port, session->tsi, session->completed,
                 session->object_count, session->packets, session->rejected);
  pemu_flute_session_finished_event event{};
  event.header.message_id = PEMU_MSG_GENERIC_EVENT;
  event.header.event_number = PEMU_FLUTE_EVENT_SESSION_FINISHED;
  event.header.sender_task = kSender;
  event.user_value = session->user_value;
  // The session still exists after this event; it is freed when it is stopped or the task ends.
  event.session = session;
  pemu_msg_queue_post(session->reply_queue, &event.header, sizeof event, 1);
}

}  // namespace flute
}  // namespace zemta
