// Names the program's parts share: the folders, files and extensions of the skin and application
// storage and of the generated code, the separators of application skin names, the notification
// centre's name, the layout's reference to all children and a registry value name.
//
// Inline variables: each exists once and is constructed before the globals of any source file that
// includes this header. A name built from others is defined after them, so it is built from their
// finished values.
#pragma once

#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

// Extensions: the bare word and the form with its full stop.
inline const StringT<WCHAR, char> AppSkinExtension{u"appskin"};
inline const StringT<WCHAR, char> AppSkinDotExtension = StringT<WCHAR, char>(u".") + AppSkinExtension;
inline const StringT<WCHAR, char> DescriptorExtension{u"dsc"};
inline const StringT<WCHAR, char> DescriptorDotExtension = StringT<WCHAR, char>(u".") + DescriptorExtension;
inline const StringT<WCHAR, char> LookExtension{u"lkd"};
inline const StringT<WCHAR, char> LookDotExtension = StringT<WCHAR, char>(u".") + LookExtension;
inline const StringT<WCHAR, char> NonClientListExtension{u"ncl"};
inline const StringT<WCHAR, char> NonClientListDotExtension = StringT<WCHAR, char>(u".") + NonClientListExtension;
inline const StringT<WCHAR, char> SkinExtension{u"skn"};
inline const StringT<WCHAR, char> SkinDotExtension = StringT<WCHAR, char>(u".") + SkinExtension;
inline const StringT<WCHAR, char> VisualPartExtension{u"vpt"};
inline const StringT<WCHAR, char> VisualPartDotExtension = StringT<WCHAR, char>(u".") + VisualPartExtension;
inline const StringT<WCHAR, char> ImageExtension{u"png"};
inline const StringT<WCHAR, char> ImageDotExtension = StringT<WCHAR, char>(u".") + ImageExtension;

// The location of the program's own resources, and the resource type of its JSON documents.
inline const StringT<WCHAR, char> ResourceLocation{u"::"};
inline const StringT<WCHAR, char> JsonResourceType{u"QvJSON"};

// The application descriptor, "Application.dsc", loaded from the program's resources by the
// location "::" followed by this name.
inline const StringT<WCHAR, char> ApplicationName{u"Application"};
inline const StringT<WCHAR, char> ApplicationDescriptorName = ApplicationName + DescriptorDotExtension;

// The skin storage's folders and the framework's own application skin.
inline const StringT<WCHAR, char> ImagesFolder{u"Images"};
inline const StringT<WCHAR, char> AppSkinsFolder{u"AppSkins"};
inline const StringT<WCHAR, char> FrameworkSkinName{u"Framework.Skinning"};

// The designer's shared components and their sub-folders, joined with one backslash.
inline const StringT<WCHAR, char> SharedComponentsFolder{u"SharedComponents"};
inline const StringT<WCHAR, char> SharedImagesFolder = SharedComponentsFolder + StringT<WCHAR, char>(u"\\") + ImagesFolder;
inline const StringT<WCHAR, char> SharedLooksFolder = SharedComponentsFolder + StringT<WCHAR, char>(u"\\Looks");
inline const StringT<WCHAR, char> SharedNonClientListsFolder =
    SharedComponentsFolder + StringT<WCHAR, char>(u"\\NonClientLists");
inline const StringT<WCHAR, char> SharedSkinsFolder = SharedComponentsFolder + StringT<WCHAR, char>(u"\\Skins");
inline const StringT<WCHAR, char> SharedPartsFolder = SharedComponentsFolder + StringT<WCHAR, char>(u"\\Parts");

// What the code generators write.
inline const StringT<WCHAR, char> GeneratedCodeFolder{u"GeneratedCode"};
inline const StringT<WCHAR, char> ApplicationClassesFile{u"Application.classes"};
inline const StringT<WCHAR, char> ControlClassRegistrationsFile{u"ControlClassRegistrations.h"};
inline const StringT<WCHAR, char> AppControlsHeaderFile{u"AppControls_pch.h"};
// Below the shared components, the skeleton templates; below the app skins, the skeletons.
inline const StringT<WCHAR, char> SkeletonTemplatesFolder{u"SkeletonTemplates"};
inline const StringT<WCHAR, char> SkeletonSourcesFolder{u"SkeletonSources"};
inline const StringT<WCHAR, char> HeaderTemplateFile{u"HeaderTemplate.h"};
inline const StringT<WCHAR, char> SourceTemplateFile{u"SourceTemplate.cpp"};

// An application skin name with suffixes reads name--suffix_suffix.
inline const StringT<WCHAR, char> SuffixSeparator{u"--"};
inline const ULONG SuffixSeparatorLength = SuffixSeparator.GetLength();
inline const StringT<WCHAR, char> SuffixJoiner{u"_"};
inline const ULONG SuffixJoinerLength = SuffixJoiner.GetLength();
// The designer shows and takes the suffixes as one text: suffix.suffix.
inline const StringT<WCHAR, char> SuffixTextSeparator{u"."};

// The notification centre that worker threads post into.
inline const StringT<WCHAR, char> ApplicationCenterName{u"application"};
// The layout reference that stands for all of a control's children.
inline const StringT<WCHAR, char> ChildrenName{u"Children"};
// The registry value that holds the installed product's version.
inline const StringT<WCHAR, char> DisplayVersionValue{u"DisplayVersion"};

}  // namespace Qv
