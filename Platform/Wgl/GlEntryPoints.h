// Every entry point of Mesa's OpenGL, GLU, EGL and GLX that the program calls, for the stand-in's
// forwarders (GlLibraries.h): X(library, result, name, (parameters), (arguments)). A function of
// those libraries that the code calls and this list lacks is a link error: add its line.
#pragma once

// Each entry passes X five arguments: a library tag, the result type, the name, the parameter list
// and the argument list. The last two keep their own parentheses so X can paste them whole after a
// name. For glClear, X sees void, glClear, (GLbitfield mask) and (mask), which is enough to write
// both a declaration and a call. The tags are only Egl, Gl, Glx and Glu. Every line but the last
// ends in a backslash, so a line added at the end also needs one added to the line before it.
#define KESTREL_GL_ENTRY_POINTS(X) \
  X(Egl, EGLBoolean, eglBindAPI, (EGLenum api), (api)) \
  X(Egl, EGLBoolean, eglChooseConfig, (EGLDisplay dpy, const EGLint *attrib_list, EGLConfig *configs, EGLint config_size, EGLint *num_config), (dpy, attrib_list, configs, config_size, num_config)) \
  X(Egl, EGLContext, eglCreateContext, (EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint *attrib_list), (dpy, config, share_context, attrib_list)) \
  X(Egl, EGLSurface, eglCreatePbufferSurface, (EGLDisplay dpy, EGLConfig config, const EGLint *attrib_list), (dpy, config, attrib_list)) \
  X(Egl, EGLBoolean, eglDestroyContext, (EGLDisplay dpy, EGLContext ctx), (dpy, ctx)) \
  X(Egl, EGLBoolean, eglDestroySurface, (EGLDisplay dpy, EGLSurface surface), (dpy, surface)) \
  X(Egl, __eglMustCastToProperFunctionPointerType, eglGetProcAddress, (const char *procname), (procname)) \
  X(Egl, EGLBoolean, eglInitialize, (EGLDisplay dpy, EGLint *major, EGLint *minor), (dpy, major, minor)) \
  X(Egl, EGLBoolean, eglMakeCurrent, (EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx), (dpy, draw, read, ctx)) \
  X(Gl, void, glAlphaFunc, (GLenum func, GLclampf ref), (func, ref)) \
  X(Gl, void, glBegin, (GLenum mode), (mode)) \
  X(Gl, void, glBindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer)) \
  X(Gl, void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer), (target, renderbuffer)) \
  X(Gl, void, glBindTexture, (GLenum target, GLuint texture), (target, texture)) \
  X(Gl, void, glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor)) \
  X(Gl, void, glCallList, (GLuint list), (list)) \
  X(Gl, void, glClear, (GLbitfield mask), (mask)) \
  X(Gl, void, glClearColor, (GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha), (red, green, blue, alpha)) \
  X(Gl, void, glColor4f, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha), (red, green, blue, alpha)) \
  X(Gl, void, glColor4fv, (const GLfloat *v), (v)) \
  X(Gl, void, glColorPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *ptr), (size, type, stride, ptr)) \
  X(Gl, void, glCopyPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum type), (x, y, width, height, type)) \
  X(Gl, void, glCopyTexImage2D, (GLenum target, GLint level, GLenum internalformat, GLint x, GLint y, GLsizei width, GLsizei height, GLint border), (target, level, internalformat, x, y, width, height, border)) \
  X(Gl, void, glDeleteFramebuffers, (GLsizei n, const GLuint *framebuffers), (n, framebuffers)) \
  X(Gl, void, glDeleteLists, (GLuint list, GLsizei range), (list, range)) \
  X(Gl, void, glDeleteRenderbuffers, (GLsizei n, const GLuint *renderbuffers), (n, renderbuffers)) \
  X(Gl, void, glDeleteTextures, (GLsizei n, const GLuint *textures), (n, textures)) \
  X(Gl, void, glDisable, (GLenum cap), (cap)) \
  X(Gl, void, glDisableClientState, (GLenum cap), (cap)) \
  X(Gl, void, glDrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
  X(Gl, void, glDrawBuffer, (GLenum mode), (mode)) \
  X(Gl, void, glEnable, (GLenum cap), (cap)) \
  X(Gl, void, glEnableClientState, (GLenum cap), (cap)) \
  X(Gl, void, glEnd, (), ()) \
  X(Gl, void, glEndList, (), ()) \
  X(Gl, void, glFinish, (), ()) \
  X(Gl, void, glFlush, (), ()) \
  X(Gl, void, glFramebufferRenderbuffer, (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer), (target, attachment, renderbuffertarget, renderbuffer)) \
  X(Gl, void, glGenFramebuffers, (GLsizei n, GLuint *framebuffers), (n, framebuffers)) \
  X(Gl, GLuint, glGenLists, (GLsizei range), (range)) \
  X(Gl, void, glGenRenderbuffers, (GLsizei n, GLuint *renderbuffers), (n, renderbuffers)) \
  X(Gl, void, glGenTextures, (GLsizei n, GLuint *textures), (n, textures)) \
  X(Gl, GLenum, glGetError, (), ()) \
  X(Gl, void, glGetFloatv, (GLenum pname, GLfloat *params), (pname, params)) \
  X(Gl, void, glGetIntegerv, (GLenum pname, GLint *params), (pname, params)) \
  X(Gl, void, glGetTexImage, (GLenum target, GLint level, GLenum format, GLenum type, GLvoid *pixels), (target, level, format, type, pixels)) \
  X(Gl, void, glGetTexLevelParameteriv, (GLenum target, GLint level, GLenum pname, GLint *params), (target, level, pname, params)) \
  X(Gl, void, glGetTexParameteriv, (GLenum target, GLenum pname, GLint *params), (target, pname, params)) \
  X(Gl, void, glHint, (GLenum target, GLenum mode), (target, mode)) \
  X(Gl, GLboolean, glIsList, (GLuint list), (list)) \
  X(Gl, GLboolean, glIsTexture, (GLuint texture), (texture)) \
  X(Gl, void, glLineWidth, (GLfloat width), (width)) \
  X(Gl, void, glLoadIdentity, (), ()) \
  X(Gl, void, glLogicOp, (GLenum opcode), (opcode)) \
  X(Gl, void, glMatrixMode, (GLenum mode), (mode)) \
  X(Gl, void, glNewList, (GLuint list, GLenum mode), (list, mode)) \
  X(Gl, void, glOrtho, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble near_val, GLdouble far_val), (left, right, bottom, top, near_val, far_val)) \
  X(Gl, void, glPixelStorei, (GLenum pname, GLint param), (pname, param)) \
  X(Gl, void, glPopAttrib, (), ()) \
  X(Gl, void, glPopClientAttrib, (), ()) \
  X(Gl, void, glPopMatrix, (), ()) \
  X(Gl, void, glPushAttrib, (GLbitfield mask), (mask)) \
  X(Gl, void, glPushClientAttrib, (GLbitfield mask), (mask)) \
  X(Gl, void, glPushMatrix, (), ()) \
  X(Gl, void, glRasterPos4f, (GLfloat x, GLfloat y, GLfloat z, GLfloat w), (x, y, z, w)) \
  X(Gl, void, glRasterPos4fv, (const GLfloat *v), (v)) \
  X(Gl, void, glReadBuffer, (GLenum mode), (mode)) \
  X(Gl, void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, GLvoid *pixels), (x, y, width, height, format, type, pixels)) \
  X(Gl, void, glRectf, (GLfloat x1, GLfloat y1, GLfloat x2, GLfloat y2), (x1, y1, x2, y2)) \
  X(Gl, void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height), (target, internalformat, width, height)) \
  X(Gl, void, glScalef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
  X(Gl, void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
  X(Gl, void, glShadeModel, (GLenum mode), (mode)) \
  X(Gl, void, glTexCoord2d, (GLdouble s, GLdouble t), (s, t)) \
  X(Gl, void, glTexCoord2f, (GLfloat s, GLfloat t), (s, t)) \
  X(Gl, void, glTexCoordPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *ptr), (size, type, stride, ptr)) \
  X(Gl, void, glTexEnvi, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
  X(Gl, void, glTexImage2D, (GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const GLvoid *pixels), (target, level, internalFormat, width, height, border, format, type, pixels)) \
  X(Gl, void, glTexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
  X(Gl, void, glTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid *pixels), (target, level, xoffset, yoffset, width, height, format, type, pixels)) \
  X(Gl, void, glTranslatef, (GLfloat x, GLfloat y, GLfloat z), (x, y, z)) \
  X(Gl, void, glVertex2d, (GLdouble x, GLdouble y), (x, y)) \
  X(Gl, void, glVertex2f, (GLfloat x, GLfloat y), (x, y)) \
  X(Gl, void, glVertex3dv, (const GLdouble *v), (v)) \
  X(Gl, void, glVertexPointer, (GLint size, GLenum type, GLsizei stride, const GLvoid *ptr), (size, type, stride, ptr)) \
  X(Gl, void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
  X(Glx, GLXFBConfig *, glXChooseFBConfig, (Display *dpy, int screen, const int *attribList, int *nitems), (dpy, screen, attribList, nitems)) \
  X(Glx, GLXContext, glXCreateNewContext, (Display *dpy, GLXFBConfig config, int renderType, GLXContext shareList, Bool direct), (dpy, config, renderType, shareList, direct)) \
  X(Glx, void, glXDestroyContext, (Display *dpy, GLXContext ctx), (dpy, ctx)) \
  X(Glx, int, glXGetFBConfigAttrib, (Display *dpy, GLXFBConfig config, int attribute, int *value), (dpy, config, attribute, value)) \
  X(Glx, Bool, glXMakeCurrent, (Display *dpy, GLXDrawable drawable, GLXContext ctx), (dpy, drawable, ctx)) \
  X(Glx, void, glXSwapBuffers, (Display *dpy, GLXDrawable drawable), (dpy, drawable)) \
  X(Glu, GLint, gluBuild2DMipmaps, (GLenum target, GLint internalFormat, GLsizei width, GLsizei height, GLenum format, GLenum type, const void *data), (target, internalFormat, width, height, format, type, data)) \
  X(Glu, const GLubyte *, gluErrorString, (GLenum error), (error)) \
  X(Glu, GLUtesselator*, gluNewTess, (), ()) \
  X(Glu, void, gluOrtho2D, (GLdouble left, GLdouble right, GLdouble bottom, GLdouble top), (left, right, bottom, top)) \
  X(Glu, GLint, gluScaleImage, (GLenum format, GLsizei wIn, GLsizei hIn, GLenum typeIn, const void *dataIn, GLsizei wOut, GLsizei hOut, GLenum typeOut, GLvoid* dataOut), (format, wIn, hIn, typeIn, dataIn, wOut, hOut, typeOut, dataOut)) \
  X(Glu, void, gluTessBeginContour, (GLUtesselator* tess), (tess)) \
  X(Glu, void, gluTessBeginPolygon, (GLUtesselator* tess, GLvoid* data), (tess, data)) \
  X(Glu, void, gluTessCallback, (GLUtesselator* tess, GLenum which, _GLUfuncptr CallBackFunc), (tess, which, CallBackFunc)) \
  X(Glu, void, gluTessEndContour, (GLUtesselator* tess), (tess)) \
  X(Glu, void, gluTessEndPolygon, (GLUtesselator* tess), (tess)) \
  X(Glu, void, gluTessNormal, (GLUtesselator* tess, GLdouble valueX, GLdouble valueY, GLdouble valueZ), (tess, valueX, valueY, valueZ)) \
  X(Glu, void, gluTessProperty, (GLUtesselator* tess, GLenum which, GLdouble data), (tess, which, data)) \
  X(Glu, void, gluTessVertex, (GLUtesselator* tess, GLdouble *location, GLvoid* data), (tess, location, data))
