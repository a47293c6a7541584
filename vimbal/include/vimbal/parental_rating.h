// The age rating every playable item carries.
#ifndef VIMBAL_PARENTAL_RATING_H
#define VIMBAL_PARENTAL_RATING_H

#include "vimbal/vimbal_export.h"

// Pairs an age value with its rating system; the setters store both unchecked.
class VIMBAL_API ParentalRating {
 public:
  enum ParentalRatingSystem { RATING_SYSTEM_DEFAULT = 0 };

  // The system comes first, so an age of 12 is written (RATING_SYSTEM_DEFAULT, 12); a lone int
  // does not convert.
  ParentalRating(ParentalRatingSystem system = RATING_SYSTEM_DEFAULT, int value = 0);
  virtual ~ParentalRating();

  int getValue() const { return value; }
  void setValue(int rating) { value = rating; }
  ParentalRatingSystem getSystem() const { return system; }
  void setSystem(ParentalRatingSystem ratingSystem) { system = ratingSystem; }

 private:
  int value;  // -1: not rated
  ParentalRatingSystem system;
};

#endif
