// Crossing of two cameras' dart lines on the board plane.
#include "runtime/tip_crossing.h"

#include <cmath>

#include "calibration/board_position.h"
#include "common/logging.h"
#include "runtime/number_text.h"

namespace tip_crossing {

namespace {

// A dart's line on the board: through its mapped centre towards its mapped tip.
struct BoardLine {
  cv::Point2d center;  // mm
  cv::Point2d tip;     // mm
};

std::optional<BoardLine> boardLineOf(const DartSight& sight) {
  const auto tip = board_position::boardPointMm(sight.calibration, sight.tip);
  const auto center = board_position::boardPointMm(sight.calibration, sight.center);
  if (!tip || !center || cv::norm(*tip - *center) <= 0.0) return std::nullopt;
  return BoardLine{*center, *tip};
}

double cross(const cv::Point2d& a, const cv::Point2d& b) { return a.x * b.y - a.y * b.x; }

}  // namespace

std::optional<cv::Point2d> crossedTipMm(const DartSight& first, const DartSight& second,
                                        const CrossingParams& params) {
  const auto a = boardLineOf(first);
  const auto b = boardLineOf(second);
  if (!a || !b) return std::nullopt;
  const cv::Point2d da = a->tip - a->center;
  const cv::Point2d db = b->tip - b->center;
  const double sine = cross(da, db) / (cv::norm(da) * cv::norm(db));
  if (std::abs(sine) < std::sin(params.minAngleDeg * CV_PI / 180.0)) return std::nullopt;
  // Line parameters of the crossing: 0 at each dart's centre, 1 at its tip.
  const cv::Point2d gap = b->center - a->center;
  const double ta = cross(gap, db) / cross(da, db);
  const double tb = cross(gap, da) / cross(da, db);
  const cv::Point2d crossing = a->center + ta * da;
  const double shift = std::max(cv::norm(crossing - a->tip), cv::norm(crossing - b->tip));
  LOG_DEBUG("Dart lines cross at (" + number_text::decimals(crossing.x, 1) + ", " +
            number_text::decimals(crossing.y, 1) + ") mm, " + number_text::decimals(shift, 1) +
            " mm from the farther camera's tip, at " +
            number_text::decimals(std::asin(std::abs(sine)) * 180.0 / CV_PI, 1) + " degrees");
  if (ta <= 0.0 || tb <= 0.0 || shift > params.maxShiftMm) return std::nullopt;
  return crossing;
}

}  // namespace tip_crossing
