// Debug picture of the tip search: the new dart's pieces, their hull, the axis with the end
// taken for the point, the walk along the point, the centre and the tip.
#include <string>

#include <opencv2/imgproc.hpp>

#include "common/debug_folder.h"
#include "runtime/dart_processing.h"
#include "runtime/debug_pictures.h"
#include "runtime/number_text.h"
#include "runtime/tip_search.h"

namespace tip_finder {

namespace {

// Paints one tip search onto a colour copy of its mask, then writes the picture to the stage's
// debug folder and appends it to the caller's list. Drawing goes from large to small: filled
// pieces first, then hull, axis, centre and tip, with the summary text last, so later marks stay
// visible over earlier ones. The search is only read, and its `found` flag decides whether
// anything about the tip is drawn.
cv::Scalar pieceColour(size_t rank) {
  switch (rank) {
    case 0: return cv::Scalar(0, 255, 0);
    case 1: return cv::Scalar(0, 128, 0);
    case 2: return cv::Scalar(0, 255, 255);
    default: return cv::Scalar(255, 0, 255);
  }
}

void drawText(cv::Mat& picture, const std::string& text, cv::Point at, const cv::Scalar& colour) {
  cv::putText(picture, text, at, cv::FONT_HERSHEY_SIMPLEX, 0.5, colour, 1);
}

void drawPieces(cv::Mat& picture, const std::vector<Piece>& pieces) {
  for (size_t rank = 0; rank < pieces.size(); ++rank) {
    cv::drawContours(picture, std::vector<std::vector<cv::Point>>{pieces[rank].contour}, 0,
                     pieceColour(rank), cv::FILLED);
    cv::Point2f centroid;
    // A contour without area has no centroid to place text at, so such a piece is filled but gets
    // no number.
    if (centroidOf(pieces[rank].contour, centroid)) {
      drawText(picture, std::to_string(static_cast<int>(pieces[rank].area)), centroid,
               cv::Scalar(255, 255, 255));
    }
  }
}

void drawSummary(cv::Mat& picture, const TipSearch& search) {
  // The first piece is taken as the biggest, so the list must arrive sorted by falling area; an
  // empty list shows 0.
  const int biggest = search.pieces.empty() ? 0 : static_cast<int>(search.pieces.front().area);
  drawText(picture,
           "Pieces: " + std::to_string(search.pieces.size()) +
               " | Hull: " + std::to_string(search.hull.size()) + "pts" + " | Biggest: " +
               std::to_string(biggest) + "px" + (search.found ? " | TIP FOUND" : " | NO TIP"),
           cv::Point(10, 20), cv::Scalar(255, 255, 255));
  // Without a tip, position and distance mean nothing, so the second text line is left out.
  if (!search.found) return;
  drawText(picture,
           "TIP: (" + std::to_string(static_cast<int>(search.tip.x)) + "," +
               std::to_string(static_cast<int>(search.tip.y)) +
               ") | Distance: " + number_text::decimals(search.distance, 1) + "px",
           cv::Point(10, 40), cv::Scalar(255, 255, 255));
}

// The dart's axis across its length, the end taken for the point, and the walk along the point.
void drawAxis(cv::Mat& picture, const TipSearch& search) {
  const DartAxis& axis = search.axis;
  // Stepping back from the end by the full length gives the tail: end (100, 50), direction (1, 0)
  // and length 40 start the line at (60, 50).
  const cv::Point2f reach = axis.direction * static_cast<float>(axis.length);
  cv::line(picture, axis.end - reach, axis.end, cv::Scalar(0, 165, 255), 1);
  cv::circle(picture, axis.end, 4, cv::Scalar(0, 165, 255), 1);
  drawText(picture, "POINT END", axis.end + cv::Point2f(6.0f, 12.0f), cv::Scalar(0, 165, 255));
  if (search.found) cv::line(picture, axis.end, search.tip, cv::Scalar(255, 0, 0), 1);
}

cv::Mat drawTipPicture(const cv::Mat& mask, const TipSearch& search) {
  cv::Mat picture;
  // The mask must have one channel; the conversion makes a new three-channel picture, so the
  // colours show and the caller's mask stays unchanged.
  cv::cvtColor(mask, picture, cv::COLOR_GRAY2BGR);
  drawPieces(picture, search.pieces);
  cv::polylines(picture, std::vector<std::vector<cv::Point>>{search.hull}, true,
                cv::Scalar(255, 255, 0), 1);
  drawAxis(picture, search);
  cv::circle(picture, search.center, 4, cv::Scalar(0, 0, 255), cv::FILLED);
  drawText(picture, "CENTER", search.center + cv::Point2f(6.0f, -6.0f), cv::Scalar(0, 0, 255));
  if (search.found) {
    cv::circle(picture, search.tip, 5, cv::Scalar(255, 0, 0), cv::FILLED);
    drawText(picture, "TIP " + number_text::decimals(search.distance, 1) + "px",
             search.tip + cv::Point2f(6.0f, -6.0f), cv::Scalar(255, 0, 0));
  }
  drawSummary(picture, search);
  return picture;
}

}  // namespace

void saveTipPicture(const cv::Mat& mask, const TipSearch& search, int cameraIndex,
                    std::vector<cv::Mat>& tipPictures) {
  const cv::Mat picture = drawTipPicture(mask, search);
  debug_folder::makeStageDirectory(dart_processing::kStage);
  debug_pictures::writePicture(dart_processing::kStage, "tip_detection_cam_" + std::to_string(cameraIndex) + ".jpg",
                               picture);
  // The list entry shares its pixels with the local picture and keeps them alive after the return.
  tipPictures.push_back(picture);
}

}  // namespace tip_finder
