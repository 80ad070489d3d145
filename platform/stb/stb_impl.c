/* The one place the TrueType rasteriser and the image decoders are compiled.
   Only the PNG, JPEG, BMP and GIF decoders are built: any other format must
   fail with "unknown image type", so Debian's all-format libstb is not used. */
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#include <stb/stb_image.h>
