// Texts exchanged with social-media plug-ins.
#ifndef VIMBAL_MESSAGE_H
#define VIMBAL_MESSAGE_H

#include "vimbal/vimbal_export.h"

#include <string>

// Carries a text and the reply to it as strings copied in and out; the status variant also points
// at the item concerned.
class AvContent;

class VIMBAL_API Message {
 public:
  Message();
  explicit Message(std::string text);

  void setMessage(std::string text) { message = text; }
  std::string getMessage() const { return message; }
  void setResponse(std::string text) { response = text; }
  std::string getResponse() const { return response; }

 private:
  std::string message;
  std::string response;
};

class VIMBAL_API MessagePostStatus : public Message {
 public:
  MessagePostStatus();
  explicit MessagePostStatus(std::string text);

  void setAvContent(AvContent *item) { content = item; }
  const AvContent *getAvContent() const { return content; }

 private:
  // Borrowed: no destructor here deletes the item, so it must outlive every use of this pointer.
  AvContent *content;
};

#endif
