// The native surface a player draws into.
#ifndef VIMBAL_CANVAS_H
#define VIMBAL_CANVAS_H

#include "vimbal/vimbal_export.h"

// Pairs an untyped native window handle, fixed at construction since it has no setter, with a
// width and height; setting either only stores the number.
class VIMBAL_API Canvas {
 public:
  explicit Canvas(void *windowHandle);
  virtual ~Canvas();
  void *getWindowId() const { return window; }
  unsigned int getWidth() const { return width; }
  void setWidth(unsigned int value) { width = value; }
  unsigned int getHeight() const { return height; }
  void setHeight(unsigned int value) { height = value; }

 private:
  void *window;
  unsigned int width;
  unsigned int height;
};

#endif
