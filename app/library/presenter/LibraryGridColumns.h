// How many columns the library's grids have at a width in points: movies
// and projects in wide cards, pictures in narrow ones.
#pragma once

namespace sorven::library {

struct LibraryGridColumns {
    int projectsAndVideos;
    int images;
    friend bool operator==(const LibraryGridColumns&, const LibraryGridColumns&) = default;
};

constexpr LibraryGridColumns columns(double width) {
    if (width <= 399) return {1, 1};
    if (width <= 520) return {1, 2};
    if (width <= 739) return {2, 4};
    if (width <= 1019) return {3, 5};
    if (width <= 1599) return {4, 6};
    if (width <= 1920) return {5, 7};
    return {6, 8};
}

}  // namespace sorven::library
