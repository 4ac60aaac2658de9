#pragma once
// The GTK, WebKitGTK and GLib types the shell's headers hand around by pointer, declared
// only: the toolkits' own headers are some 1,600 files, and every window file would read
// them. The typedefs are the toolkits' own, so a file that includes those headers as well
// sees the same types.
typedef struct _GSource GSource;
typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;
typedef struct _WebKitWebView WebKitWebView;
