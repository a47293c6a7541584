// On-demand film of a streaming plug-in.
#ifndef VIMBAL_MOVIE_H
#define VIMBAL_MOVIE_H

#include "vimbal/av_content.h"

class VIMBAL_API Movie : public AvContent {
 public:
  Movie(unsigned int id, Plugin *plugin, AvContent::AvType type);
  virtual ~Movie();
};

#endif
