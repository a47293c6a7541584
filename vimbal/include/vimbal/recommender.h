// One recommendation made by a social-media plug-in, with its picture.
#ifndef VIMBAL_RECOMMENDER_H
#define VIMBAL_RECOMMENDER_H

#include "vimbal/content.h"

#include <string>

class VIMBAL_API Recommender : public Content {
 public:
  Recommender(unsigned int id, Plugin *plugin);
  virtual ~Recommender();

  virtual bool hasResource(int kind);
  virtual Resource *getResource(int kind);

  // Filled by the plug-in that makes the recommendation.
  std::string name;
  std::string recommenderId;
  std::string pictureUrl;
  std::string profileUrl;
  std::string serviceName;
  std::string programTitle;
  std::string clipTitle;
  std::string clipUrl;

 private:
  Resource *picture;
};

#endif
