// Dart finding on a pair of still pictures: registers a picture with darts to the empty board's
// picture, separates every dart that is new on it and finds each one's tip with the board-state
// stage's tip search, as the runtime would see the darts one at a time.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "runtime/dart_processing.h"
#include "runtime/view_registration.h"

namespace dart_finding {

struct FindingParams {
  dart_processing::DartParams dart;  // cleaning and light matching as in every judgement
  view_registration::RegistrationParams registration;
  double regionScale = 1.35;      // the search region: the outer double ellipse scaled by this
                                  // (flights of darts in the doubles reach over the number ring)
  double groupingGap = 0.12;      // pieces this close belong to one dart, in outer-double radii
  double barrelElongation = 3.0;  // a group this many times longer than wide is a barrel
  double barrelLineReach = 0.06;  // a group this close to a barrel's line (in outer-double
                                  // radii) ...
  double barrelReach = 0.75;      // ... and this close along it (centre to centre, same unit;
                                  // seen side-on, a dart's barrel and flights lie up to about
                                  // 110 mm, 0.65 radii, apart) is the same dart
  double minPartShare = 0.25;     // barrels and the groups they join cover at least this
                                  // share of the least dart area
  double minDartArea = 0.004;     // a dart covers at least this share of the outer double's area
  double weakShare = 0.5;         // share of the judgement's threshold that weaker dart parts
                                  // joined to a strong piece must reach
  int tolerance = 1;              // px: a pixel counts as changed only when it differs from every
                                  // reference pixel this close (registration is never exact, and
                                  // wires and holes would otherwise outline themselves)
};

struct FoundDart {
  cv::Mat mask;                      // this dart's pixels in the reference picture (8-bit)
  cv::Point2f tip{-1.0f, -1.0f};     // tip, reference picture px
  cv::Point2f center{-1.0f, -1.0f};  // centroid of the dart's largest piece, px
  bool tipFound = false;             // the tip search found a thin end
};

// A change too small to be taken for a dart, yet large enough that a user may wonder about it
// (a dart mostly hidden, or seen nearly end-on).
struct SmallChange {
  cv::Point2f center{-1.0f, -1.0f};  // centroid, reference picture px
  double areaShare = 0.0;            // its area, times the least dart area
};

// The search region: the outer double ellipse scaled by regionScale, as an 8-bit mask.
cv::Mat boardRegion(const cv::Size& size, const cv::RotatedRect& outerDouble,
                    const FindingParams& params);

// Every dart on `aligned` (8-bit grey, registered) that is not on `reference`, largest first.
// Pieces of the cleaned difference closer than the grouping gap make one dart; each dart's tip
// is searched on its own mask with the unfiltered difference, as a judgement does. Changes
// smaller than a dart but of at least minPartShare of its least area go to `smallChanges` when
// given.
std::vector<FoundDart> findDarts(const cv::Mat& reference, const cv::Mat& aligned,
                                 const cv::Mat& region, const cv::RotatedRect& outerDouble,
                                 const FindingParams& params, bool debug,
                                 std::vector<SmallChange>* smallChanges = nullptr);

}  // namespace dart_finding
