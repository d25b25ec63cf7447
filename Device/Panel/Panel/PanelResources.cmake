# The Panel's own resources, as (type, name, file) triples for kestrel_add_resources: the application
# descriptor and the pictures of its shipped skin. Skin/ lies as a skin root (Application.dsc at its
# top, the pictures in Images/), so the designer opens the same files; each picture's resource name
# is the one a "::" location gives its file name ("::driverComboBox.png" is DRIVERCOMBOBOX_PNG).
# DrawSkinPictures.py draws the pictures.
set(KESTREL_PANEL_SKIN "${CMAKE_CURRENT_LIST_DIR}/Skin")
set(KESTREL_PANEL_RESOURCES
  QvJSON  APPLICATION_DSC                 "${KESTREL_PANEL_SKIN}/Application.dsc"
  GDIPLUS BACKGROUNDLARGE_PNG             "${KESTREL_PANEL_SKIN}/Images/backgroundLarge.png"
  GDIPLUS DRIVERCOMBOBOX_PNG              "${KESTREL_PANEL_SKIN}/Images/driverComboBox.png"
  GDIPLUS BRISCO_PNG                      "${KESTREL_PANEL_SKIN}/Images/brisco.png"
  GDIPLUS PRODUCTIMAGESMALL_PNG           "${KESTREL_PANEL_SKIN}/Images/productImageSmall.png"
  GDIPLUS PRODUCTLOGOSMALL_PNG            "${KESTREL_PANEL_SKIN}/Images/productLogoSmall.png"
  GDIPLUS SLIDER_THUMB_FOCUSED_SMALL_PNG  "${KESTREL_PANEL_SKIN}/Images/slider_thumb_focused_small.png"
  GDIPLUS SLIDER_THUMB_NORMAL_SMALL_PNG   "${KESTREL_PANEL_SKIN}/Images/slider_thumb_normal_small.png"
  GDIPLUS SLIDER_TRACK_FOCUSED_SMALL_PNG  "${KESTREL_PANEL_SKIN}/Images/slider_track_focused_small.png"
  GDIPLUS SLIDER_TRACK_NORMAL_SMALL_PNG   "${KESTREL_PANEL_SKIN}/Images/slider_track_normal_small.png"
)
