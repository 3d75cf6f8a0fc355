// Board finder: red and green rings around a bull give a first board; a simplex search over the
// homography and the distortion then makes a standard board's colours agree with the picture,
// and the ring radii are measured on the fitted board (inexpensive boards have narrower rings).
#include "calibration/board_finder.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <opencv2/core/optim.hpp>
#include <opencv2/imgproc.hpp>

#include "calibration/board_guesses.h"
#include "calibration/color_processing.h"
#include "calibration/math_utils.h"
#include "calibration/ring_evidence.h"
#include "common/dartboard.h"
#include "common/debug_folder.h"
#include "common/logging.h"

namespace board_finder {
namespace {

using board_view::BoardView;
using dartboard::RingRadii;
using ring_evidence::blurred;
using ring_evidence::ColourClass;
using ring_evidence::colourEvidence;
using ring_evidence::Evidence;
using ring_evidence::kDark;
using ring_evidence::kGreen;
using ring_evidence::kLight;
using ring_evidence::kRed;
using ring_evidence::ringColours;
using ring_evidence::RingColours;
using ring_evidence::whiteBalanced;

// A place on the board where a colour is expected, with its weight in the agreement.
struct Sample {
  cv::Point2d boardMm;
  ColourClass colour;
  double weight;
  bool inDouble;  // on the double ring (counts towards the visible share)
};

constexpr double kChance = 0.25;          // agreement of a sample outside the picture
constexpr double kControlRadiusMm = 170;  // the four control points of a fit lie on this circle

// --- board samples ---------------------------------------------------------------------------

void addBand(std::vector<Sample>& samples, double inner, double outer,
             const std::vector<double>& fractions, ColourClass even, ColourClass odd, double weight,
             bool inDouble) {
  for (double fraction : fractions) {
    const double radius = inner + fraction * (outer - inner);
    for (int k = 0; k < 20; ++k) {
      for (double offset : {-6.0, -3.0, 0.0, 3.0, 6.0}) {
        const double angle = dartboard::kSegmentDegrees * k + offset;
        samples.push_back(
            {dartboard::polarPointYDown(angle, radius), k % 2 == 0 ? even : odd, weight, inDouble});
      }
    }
  }
}

// Which rings the samples cover: all of them, or only what every board has at the same radius
// (the double ring and the beds well clear of the treble ring and the bull, which inexpensive
// boards make narrower and smaller).
enum class Rings { ALL, SHARED };

std::vector<Sample> boardSamples(const RingRadii& r, Rings rings = Rings::ALL) {
  std::vector<Sample> s;
  if (rings == Rings::ALL) {
    addBand(s, 0.0, r.bullseye, {0.55}, kRed, kRed, 0.5, false);
    addBand(s, r.bullseye, r.outerBull, {0.5}, kGreen, kGreen, 0.5, false);
    addBand(s, r.outerBull, r.innerTriple, {0.15, 0.4, 0.65, 0.9}, kDark, kLight, 1.0, false);
    addBand(s, r.innerTriple, r.outerTriple, {0.25, 0.5, 0.75}, kRed, kGreen, 2.0, false);
    addBand(s, r.outerTriple, r.innerDouble, {0.1, 0.4, 0.7, 0.9}, kDark, kLight, 1.0, false);
  } else {
    addBand(s, 25.0, 80.0, {0.0, 0.5, 1.0}, kDark, kLight, 1.0, false);
    addBand(s, 120.0, 155.0, {0.0, 0.5, 1.0}, kDark, kLight, 1.0, false);
    // The dark ring beyond the doubles tells the double ring from a treble ring of the same
    // colours, which a budget board's beds would otherwise fit at a smaller scale.
    addBand(s, r.outerDouble, r.outerDouble * 1.1, {0.25, 0.6, 0.95}, kDark, kDark, 2.0, false);
  }
  addBand(s, r.innerDouble, r.outerDouble, {0.25, 0.5, 0.75}, kRed, kGreen, 2.0, true);
  addBand(s, r.outerDouble, r.outerDouble * 1.1, {0.35, 0.9}, kDark, kDark, 0.5, false);
  return s;
}

float evidenceAt(const cv::Mat& map, const cv::Point2d& p) {
  const int x = static_cast<int>(p.x);
  const int y = static_cast<int>(p.y);
  if (x < 0 || y < 0 || x + 1 >= map.cols || y + 1 >= map.rows) return -1.0f;
  const float fx = static_cast<float>(p.x - x);
  const float fy = static_cast<float>(p.y - y);
  const float* row0 = map.ptr<float>(y);
  const float* row1 = map.ptr<float>(y + 1);
  return (row0[x] * (1 - fx) + row0[x + 1] * fx) * (1 - fy) +
         (row1[x] * (1 - fx) + row1[x + 1] * fx) * fy;
}

// What an acceptance looks at: the agreement of the samples inside the picture (a board cut by
// the picture's edge is judged by what is in view) and the share of the double ring in view.
struct InView {
  double agreement = 0.0;
  double visibleDoubles = 0.0;
};

// Mean agreement of the samples with the picture (outside the picture a sample counts chance,
// so a fit gains nothing by leaving the picture).
double agreement(const BoardView& model, const std::vector<Sample>& samples,
                 const Evidence& evidence, InView* inView = nullptr) {
  double sum = 0.0, weights = 0.0, seenSum = 0.0, seenWeights = 0.0, doubles = 0.0,
         doublesSeen = 0.0;
  for (const Sample& s : samples) {
    const float e = evidenceAt(evidence.maps[s.colour], board_view::project(model, s.boardMm));
    sum += s.weight * (e < 0.0f ? kChance : e);
    weights += s.weight;
    if (e >= 0.0f) {
      seenSum += s.weight * e;
      seenWeights += s.weight;
    }
    if (s.inDouble) {
      doubles += 1.0;
      doublesSeen += e < 0.0f ? 0.0 : 1.0;
    }
  }
  if (inView) {
    inView->agreement = seenWeights > 0 ? seenSum / seenWeights : 0.0;
    inView->visibleDoubles = doubles > 0 ? doublesSeen / doubles : 0.0;
  }
  return weights > 0 ? sum / weights : 0.0;
}

// The board with its agreement figures over the samples.
BoardView withAgreement(BoardView board, const std::vector<Sample>& samples,
                        const Evidence& evidence) {
  InView inView;
  board.agreement = agreement(board, samples, evidence, &inView);
  board.inViewAgreement = inView.agreement;
  board.visibleDoubles = inView.visibleDoubles;
  return board;
}

// How two fitted boards compare: by their agreement over the parts in view, once enough of the
// double ring is in view. Counting the parts outside as chance would rank a treble ring taken
// for the doubles, small and whole in the picture, above the right board cut by the edge.
double standing(const BoardView& board, const FinderParams& params) {
  return board.visibleDoubles >= params.minVisibleDoubles ? board.inViewAgreement : 0.0;
}

// --- homography of a circle seen as an ellipse around the image of its centre ----------------

cv::Matx33d translation(const cv::Point2d& t) { return {1, 0, t.x, 0, 1, t.y, 0, 0, 1}; }

cv::Matx33d rotation(double degrees) {
  const double a = degrees * CV_PI / 180.0;
  return {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
}

// The polar line of the centre's image is the plane's vanishing line; sending it to infinity
// leaves an ellipse centred on the bull, which an affine map turns into the board circle. The
// result still lacks the board's turn (applied last, about the bull).
bool circleHomography(const cv::RotatedRect& ellipse, double radiusMm, const cv::Point2d& bull,
                      cv::Matx33d& homography) {
  const cv::Matx33d toBull = translation(bull);
  const cv::Matx33d conic = toBull.t() * math::conicOf(ellipse) * toBull;
  const cv::Vec3d line = conic * cv::Vec3d(0, 0, 1);
  if (std::abs(line[2]) < 1e-12) return false;
  const cv::Matx33d flatten(1, 0, 0, 0, 1, 0, line[0] / line[2], line[1] / line[2], 1);
  const cv::Matx33d flat = flatten.inv().t() * conic * flatten.inv();
  if (flat(2, 2) >= 0) return false;
  cv::Matx22d m(flat(0, 0), flat(0, 1), flat(1, 0), flat(1, 1));
  m *= -1.0 / flat(2, 2);
  cv::Mat values, vectors;
  cv::eigen(cv::Mat(m), values, vectors);  // rows of vectors are the eigenvectors
  if (values.at<double>(1) <= 0) return false;
  cv::Matx22d axes(vectors.at<double>(0, 0), vectors.at<double>(1, 0), vectors.at<double>(0, 1),
                   vectors.at<double>(1, 1));
  if (cv::determinant(axes) < 0) axes = axes * cv::Matx22d(1, 0, 0, -1);
  const cv::Matx22d affine =
      axes * cv::Matx22d(1 / (std::sqrt(values.at<double>(0)) * radiusMm), 0, 0,
                         1 / (std::sqrt(values.at<double>(1)) * radiusMm));
  const cv::Matx33d lift(affine(0, 0), affine(0, 1), 0, affine(1, 0), affine(1, 1), 0, 0, 0, 1);
  homography = translation(bull) * flatten.inv() * lift;
  return true;
}

BoardView modelFrom(const cv::Matx33d& homography, double k1, const cv::Size& size,
                    const RingRadii& rings) {
  BoardView model;
  model.homography = homography;
  model.k1 = k1;
  model.center = cv::Point2d(size.width / 2.0, size.height / 2.0);
  model.unit = size.width / 2.0;
  model.rings = rings;
  return model;
}

// The turn (modulo the 36-degree repeat of the board's colours) that agrees best.
BoardView turnedBoard(const cv::Matx33d& unturned, const cv::Size& size,
                      const std::vector<Sample>& samples, const Evidence& evidence,
                      const FinderParams& params) {
  BoardView best;
  double bestAgreement = -1.0;
  for (double turn = 0.0; turn < 2 * dartboard::kSegmentDegrees; turn += params.phaseStepDeg) {
    const BoardView model =
        modelFrom(unturned * rotation(turn), 0.0, size, dartboard::kStandardRings);
    const double a = agreement(model, samples, evidence);
    if (a > bestAgreement) {
      bestAgreement = a;
      best = model;
    }
  }
  return best;
}

// The board scaled about its bull as far as the shared rings agree best: a guess from a budget
// board's treble ring has the wrong size.
BoardView scaledBoard(const BoardView& board, const std::vector<Sample>& samples,
                      const Evidence& evidence, const FinderParams& params) {
  BoardView best = board;
  double bestAgreement = agreement(board, samples, evidence);
  for (double scale = params.minGuessScale; scale <= params.maxGuessScale; scale += 0.01) {
    BoardView scaled = board;
    scaled.homography = board.homography * cv::Matx33d(scale, 0, 0, 0, scale, 0, 0, 0, 1);
    const double a = agreement(scaled, samples, evidence);
    if (a > bestAgreement) {
      bestAgreement = a;
      best = scaled;
    }
  }
  return best;
}

// --- the simplex fit -------------------------------------------------------------------------

std::array<cv::Point2f, 4> controlBoardPoints() {
  std::array<cv::Point2f, 4> points;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d p = dartboard::polarPointYDown(90.0 * i, kControlRadiusMm);
    points[i] = cv::Point2f(static_cast<float>(p.x), static_cast<float>(p.y));
  }
  return points;
}

// Parameters: the undistorted pixels of the four control points (x, y each), and k1 when the
// lens is fitted too (otherwise it keeps the start's).
class FitProblem : public cv::MinProblemSolver::Function {
 public:
  FitProblem(const BoardView& start, const std::vector<Sample>& samples, const Evidence& evidence,
             double maxAbsK1, bool withLens)
      : start_(start),
        samples_(samples),
        evidence_(evidence),
        maxAbsK1_(maxAbsK1),
        withLens_(withLens) {}

  int getDims() const override { return withLens_ ? 9 : 8; }

  double calc(const double* x) const override {
    if (withLens_ && std::abs(x[8]) > maxAbsK1_) return 1.0;
    return -agreement(modelOf(x), samples_, evidence_);
  }

  std::vector<double> startVector() const {
    std::vector<double> x;
    for (const cv::Point2f& p : controlBoardPoints()) {
      const cv::Vec3d q = start_.homography * cv::Vec3d(p.x, p.y, 1.0);
      x.push_back(q[0] / q[2]);
      x.push_back(q[1] / q[2]);
    }
    if (withLens_) x.push_back(start_.k1);
    return x;
  }

  BoardView modelOf(const double* x) const {
    const std::array<cv::Point2f, 4> board = controlBoardPoints();
    std::array<cv::Point2f, 4> pixels;
    for (int i = 0; i < 4; ++i) {
      pixels[i] = cv::Point2f(static_cast<float>(x[2 * i]), static_cast<float>(x[2 * i + 1]));
    }
    BoardView model = start_;
    model.homography = cv::Matx33d(cv::getPerspectiveTransform(board.data(), pixels.data()));
    if (withLens_) model.k1 = x[8];
    return model;
  }

 private:
  BoardView start_;
  const std::vector<Sample>& samples_;
  const Evidence& evidence_;
  double maxAbsK1_;
  bool withLens_;
};

// The lens is fitted only with every ring in the samples: with the double ring alone its bend
// trades against the perspective.
BoardView refined(const BoardView& start, const std::vector<Sample>& samples,
                  const Evidence& evidence, double stepPx, bool withLens,
                  const FinderParams& params) {
  cv::Ptr<FitProblem> problem =
      cv::makePtr<FitProblem>(start, samples, evidence, params.maxAbsK1, withLens);
  cv::Ptr<cv::DownhillSolver> solver = cv::DownhillSolver::create();
  solver->setFunction(problem);
  std::vector<double> step(8, stepPx);
  if (withLens) step.push_back(params.k1Step);
  solver->setInitStep(cv::Mat(step).reshape(1, 1));
  solver->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER + cv::TermCriteria::EPS,
                                           params.maxIterations, 1e-6));
  cv::Mat x = cv::Mat(problem->startVector()).reshape(1, 1).clone();
  solver->minimize(x);
  return problem->modelOf(x.ptr<double>());
}

// --- ring radii on the fitted board ----------------------------------------------------------

// Mean share of a colour class at each radius (mm) of [from, to] in steps of 0.25 mm, over
// angles away from the wires.
std::vector<double> radialProfile(const BoardView& model, const cv::Mat& map, double from,
                                  double to) {
  std::vector<double> profile;
  for (double r = from; r <= to; r += 0.25) {
    double sum = 0.0;
    int count = 0;
    for (int k = 0; k < 20; ++k) {
      for (double offset : {-5.0, 0.0, 5.0}) {
        const float e = evidenceAt(
            map, board_view::project(model, dartboard::polarPointYDown(18.0 * k + offset, r)));
        if (e >= 0.0f) {
          sum += e;
          ++count;
        }
      }
    }
    profile.push_back(count > 0 ? sum / count : 0.0);
  }
  return profile;
}

// Edges of the band around the profile's peak, at half its height, as radii (mm).
bool bandEdges(const std::vector<double>& profile, double from, double& inner, double& outer) {
  const auto peak = std::max_element(profile.begin(), profile.end());
  if (peak == profile.end() || *peak < 0.3) return false;
  const double half = *peak / 2.0;
  const int p = static_cast<int>(peak - profile.begin());
  int lo = p, hi = p;
  while (lo > 0 && profile[lo - 1] >= half) --lo;
  while (hi + 1 < static_cast<int>(profile.size()) && profile[hi + 1] >= half) ++hi;
  if (lo == 0 || hi + 1 == static_cast<int>(profile.size())) return false;
  const auto crossing = [&](int below, int above) {
    const double t = (half - profile[below]) / (profile[above] - profile[below]);
    return from + 0.25 * (below + t * (above - below));
  };
  inner = crossing(lo - 1, lo);
  outer = crossing(hi + 1, hi);
  return true;
}

bool near(double measured, double standard, double tolerance) {
  return std::abs(measured - standard) <= tolerance * standard;
}

void measureRing(const BoardView& model, const cv::Mat& colouredMap, double inner, double outer,
                 double tolerance, double& measuredInner, double& measuredOuter) {
  const double from = std::max(0.5, inner * (1.0 - tolerance) - 2.0);
  const double to = outer * (1.0 + tolerance) + 2.0;
  double a = 0.0, b = 0.0;
  if (!bandEdges(radialProfile(model, colouredMap, from, to), from, a, b)) return;
  if (!near(a, inner, tolerance) || !near(b, outer, tolerance)) return;
  measuredInner = a;
  measuredOuter = b;
}

RingRadii measuredRings(const BoardView& model, const Evidence& evidence,
                        const FinderParams& params) {
  const cv::Mat coloured = evidence.maps[kRed] + evidence.maps[kGreen];
  const RingRadii& standard = dartboard::kStandardRings;
  RingRadii rings = standard;
  measureRing(model, coloured, standard.innerTriple, standard.outerTriple, params.maxRadiusChange,
              rings.innerTriple, rings.outerTriple);
  measureRing(model, coloured, standard.innerDouble, standard.outerDouble, params.maxRadiusChange,
              rings.innerDouble, rings.outerDouble);
  // The green 25 ring: its inner edge is the bullseye's.
  measureRing(model, evidence.maps[kGreen], standard.bullseye, standard.outerBull,
              params.maxBullChange, rings.bullseye, rings.outerBull);
  return rings;
}

// --- the whole search ------------------------------------------------------------------------

// A guess turned to its colours and fitted on the coarse evidence; found stays false when the
// guess gives no homography.
BoardView roughBoard(const board_guesses::Hypothesis& guess, const cv::Size& size,
                     const Evidence& coarse, const FinderParams& params) {
  cv::Matx33d unturned;
  if (!circleHomography(guess.outline, guess.radiusMm, guess.bull, unturned)) return BoardView{};
  const RingRadii& standard = dartboard::kStandardRings;
  const std::vector<Sample> shared = boardSamples(standard, Rings::SHARED);
  const BoardView turned = turnedBoard(unturned, size, boardSamples(standard), coarse, params);
  // A standard board's rings, or a guess rescaled by the shared rings first (a budget board's
  // treble ring is smaller than a standard one's). Guesses are ranked by the rings every board
  // shares: a budget board's treble ring taken for the doubles fits a standard board's treble
  // samples no worse than the right guess does.
  BoardView byStandard =
      refined(turned, boardSamples(standard), coarse, params.coarseStepPx, true, params);
  BoardView byShared = refined(scaledBoard(turned, shared, coarse, params), shared, coarse,
                               params.coarseStepPx, false, params);
  byStandard = withAgreement(byStandard, shared, coarse);
  byShared = withAgreement(byShared, shared, coarse);
  return standing(byStandard, params) >= standing(byShared, params) ? byStandard : byShared;
}

// The board plane rescaled so that the measured outer double ring lies at the standard radius:
// every board's scoring area ends at the same radius, while inexpensive boards narrow their
// other rings.
BoardView anchoredToOuterDouble(const BoardView& board, RingRadii rings) {
  const double scale = dartboard::kStandardRings.outerDouble / rings.outerDouble;
  for (double* r : {&rings.bullseye, &rings.outerBull, &rings.innerTriple, &rings.outerTriple,
                    &rings.innerDouble, &rings.outerDouble}) {
    *r *= scale;
  }
  BoardView anchored = board;
  anchored.homography = board.homography * cv::Matx33d(1 / scale, 0, 0, 0, 1 / scale, 0, 0, 0, 1);
  anchored.rings = rings;
  return anchored;
}

// Ring radii measured on the board, the board anchored by them and fitted again with them and
// the lens, `passes` times.
BoardView remeasured(BoardView board, int passes, const Evidence& fine, const Evidence& sharp,
                     const FinderParams& params) {
  for (int pass = 0; pass < passes; ++pass) {
    board = anchoredToOuterDouble(board, measuredRings(board, sharp, params));
    board = refined(board, boardSamples(board.rings), fine, params.fineStepPx, true, params);
  }
  return withAgreement(board, boardSamples(board.rings), sharp);
}

// The rough board finished two ways, and the one that agrees better kept: fitted at once with a
// standard board's rings and the lens (a tournament board, whose lens bend shows best against
// all its rings), or first by the shared rings alone (a board whose treble ring and bull are
// not where a standard board has them).
BoardView finishedBoard(const BoardView& rough, const Evidence& fine, const Evidence& sharp,
                        const FinderParams& params) {
  const RingRadii& standard = dartboard::kStandardRings;
  const BoardView standardFirst =
      remeasured(refined(rough, boardSamples(standard), fine, params.fineStepPx, true, params), 1,
                 fine, sharp, params);
  const std::vector<Sample> shared = boardSamples(standard, Rings::SHARED);
  BoardView unbent = rough;
  unbent.k1 = 0.0;
  const BoardView sharedFirst = remeasured(refined(scaledBoard(unbent, shared, fine, params),
                                                   shared, fine, params.fineStepPx, false, params),
                                           2, fine, sharp, params);
  return standing(standardFirst, params) >= standing(sharedFirst, params) ? standardFirst
                                                                          : sharedFirst;
}

std::string decimals(double value) { return CYAN(cv::format("%.3f", value)); }

void writeDebugPicture(const cv::Mat& frame, const BoardView& model, int cameraIndex) {
  cv::Mat picture = frame.clone();
  const RingRadii& r = model.rings;
  for (double radius :
       {r.bullseye, r.outerBull, r.innerTriple, r.outerTriple, r.innerDouble, r.outerDouble}) {
    cv::ellipse(picture, board_view::circleEllipse(model, radius), cv::Scalar(255, 0, 255), 1,
                cv::LINE_AA);
  }
  for (int k = 0; k < 20; ++k) {
    const double angle = dartboard::kSegmentDegrees * (k + 0.5);
    const cv::Point2d a =
        board_view::project(model, dartboard::polarPointYDown(angle, r.outerBull));
    const cv::Point2d b =
        board_view::project(model, dartboard::polarPointYDown(angle, r.outerDouble));
    cv::line(picture, a, b, cv::Scalar(255, 255, 0), 1, cv::LINE_AA);
  }
  debug_folder::makeStageDirectory("board_finder");
  debug_folder::writeStagePicture("board_finder", "board_view_", cameraIndex, picture);
}

// The board as the ring colours of the white-balanced frame show it at one chroma level; found
// stays false when it is not accepted.
BoardView boardAtChroma(const cv::Mat& frame, int minChroma, const FinderParams& params,
                        size_t& guessCount) {
  // 1. Ring colours, and colour evidence at three blurs: coarse and fine for the fits, sharp for measuring.
  const RingColours colours = ringColours(frame, minChroma);
  const Evidence sharp = colourEvidence(colours);
  const Evidence coarse = blurred(sharp, params.coarseBlurPx);
  const Evidence fine = blurred(sharp, params.fineBlurPx);
  // 2. First guesses from ring holes and from rays cast out of bull candidates.
  const std::vector<board_guesses::Hypothesis> guesses =
      board_guesses::firstGuesses(colours.red | colours.green, params.guesses);
  guessCount = guesses.size();
  // 3. Fit each guess roughly; finish the one that agrees best.
  BoardView best;
  for (const board_guesses::Hypothesis& guess : guesses) {
    const BoardView rough = roughBoard(guess, frame.size(), coarse, params);
    if (standing(rough, params) > standing(best, params)) best = rough;
  }
  if (standing(best, params) > 0.0) best = finishedBoard(best, fine, sharp, params);
  // 4. Accept it only when its colours agree and enough of its double ring is in the picture.
  best.found = best.inViewAgreement >= params.minAgreement &&
               best.visibleDoubles >= params.minVisibleDoubles;
  LOG_DEBUG(
      cv::format("Board finder at ring chroma %d: %zu guesses, agreement %.3f (%.3f in "
                 "view), double ring in view %.3f",
                 minChroma, guessCount, best.agreement, best.inViewAgreement, best.visibleDoubles));
  return best;
}

}  // namespace

BoardView findBoard(const cv::Mat& frame, int cameraIndex, bool debug, const FinderParams& params) {
  // The strictest chroma level that shows a board confidently wins (its whole board, parts
  // outside the picture counted as chance, agrees well): each level is a whole search. Otherwise
  // the best board of all levels is taken, if it is good enough.
  const cv::Mat balanced = whiteBalanced(frame, params);
  BoardView best;
  size_t guesses = 0;
  int chroma = 0;
  for (int level : params.ringChromaLevels) {
    size_t levelGuesses = 0;
    const BoardView board = boardAtChroma(balanced, level, params, levelGuesses);
    if (chroma == 0 || standing(board, params) > standing(best, params)) {
      best = board;
      guesses = levelGuesses;
      chroma = level;
    }
    if (board.found && board.agreement >= params.confidentAgreement) break;
  }
  LOG_DEBUG("Board finder camera " + CYAN(std::to_string(cameraIndex)) + ": ring chroma " +
            CYAN(std::to_string(chroma)) + ", " + CYAN(std::to_string(guesses)) +
            " guesses, agreement " + decimals(best.agreement) + ", double ring in view " +
            decimals(best.visibleDoubles) + ", k1 " + decimals(best.k1) +
            (best.found ? ", board found" : ", no board"));
  if (debug && best.agreement > 0.0) writeDebugPicture(frame, best, cameraIndex);
  return best;
}

}  // namespace board_finder
