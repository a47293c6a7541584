// A series of a streaming plug-in: its seasons are playlists.
#ifndef VIMBAL_SHOW_H
#define VIMBAL_SHOW_H

#include "vimbal/av_content.h"

#include <vector>

class Playlist;

class VIMBAL_API Show : public AvContent {
 public:
  Show(unsigned int id, Plugin *plugin);
  virtual ~Show();

  virtual bool loadData();
  virtual void addSeason(Playlist *season);
  virtual std::vector<Playlist *> getSeasons();

 private:
  std::vector<Playlist *> seasons;
};

#endif
