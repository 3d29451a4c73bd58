/* A real GTK 3 drag source, as file managers (GNOME Files, Thunar) are, for the window tests: a
 * small top-level window at X, Y that offers the uri list read from LISTFILE as "text/uri-list"
 * when dragged with button 1. It prints "ready X Y" (the screen point to press) once it is shown,
 * "begin" when the drag starts, "action copy" or "action none" whenever what the drop target under
 * the pointer would do changes, "failed N" when GTK gives the drag up (N: its GtkDragResult, 1 = no
 * target) and "end" when the drag is over, then exits. Test code only. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static gchar** s_uris;

static void onDataGet(GtkWidget* w, GdkDragContext* c, GtkSelectionData* data, guint info, guint time, gpointer user)
{
  (void)w, (void)c, (void)info, (void)time, (void)user;
  gtk_selection_data_set_uris(data, s_uris);
}

static void onAction(GdkDragContext* c, GdkDragAction action, gpointer user)
{
  (void)c, (void)user;
  printf("action %s\n", (action & GDK_ACTION_COPY) ? "copy" : "none");
  fflush(stdout);
}

static void onBegin(GtkWidget* w, GdkDragContext* c, gpointer user)
{
  (void)w, (void)user;
  g_signal_connect(c, "action-changed", G_CALLBACK(onAction), NULL);
  printf("begin\n");
  fflush(stdout);
}

static gboolean onFailed(GtkWidget* w, GdkDragContext* c, GtkDragResult result, gpointer user)
{
  (void)w, (void)c, (void)user;
  printf("failed %d\n", (int)result);
  fflush(stdout);
  return FALSE;
}

static void onEnd(GtkWidget* w, GdkDragContext* c, gpointer user)
{
  (void)w, (void)c, (void)user;
  printf("end\n");
  fflush(stdout);
  gtk_main_quit();
}

static gboolean onShown(GtkWidget* w, GdkEvent* e, gpointer user)
{
  (void)e, (void)user;
  gint x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(w), &x, &y);
  printf("ready %d %d\n", x + 20, y + 20);
  fflush(stdout);
  return FALSE;
}

int main(int argc, char** argv)
{
  gtk_init(&argc, &argv);
  if (argc < 4) return 2;
  gchar* text = NULL;
  if (!g_file_get_contents(argv[1], &text, NULL, NULL)) return 3;
  s_uris = g_strsplit(g_strstrip(text), "\n", -1);
  g_free(text);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 100, 100);
  gtk_window_move(GTK_WINDOW(window), atoi(argv[2]), atoi(argv[3]));
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  static const GtkTargetEntry kTargets[] = {{(gchar*)"text/uri-list", 0, 0}};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, kTargets, 1, GDK_ACTION_COPY);
  g_signal_connect(box, "drag-begin", G_CALLBACK(onBegin), NULL);
  g_signal_connect(box, "drag-data-get", G_CALLBACK(onDataGet), NULL);
  g_signal_connect(box, "drag-failed", G_CALLBACK(onFailed), NULL);
  g_signal_connect(box, "drag-end", G_CALLBACK(onEnd), NULL);
  g_signal_connect(window, "map-event", G_CALLBACK(onShown), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  gtk_main();
  g_strfreev(s_uris);
  return 0;
}
