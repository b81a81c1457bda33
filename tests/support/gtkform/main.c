// A GTK 3 window built from a GtkBuilder file, for the desktop tests that
// need a form of their own: it shows the object "window" and prints one line
// for every button clicked ("<id> clicked"), toggle ("<id> active=<0|1>") and
// change of an entry's text ("<id>=<text>"). A line "set <id> <property>
// <text>" on its input sets a text property of an object, as the
// application itself might while it runs, and prints "<id> <property>=<text>".

#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static const char *nameOf(GObject *object)
{
    const char *name = gtk_buildable_get_name(GTK_BUILDABLE(object));
    return name ? name : "?";
}

static void clicked(GObject *object, gpointer data)
{
    (void)data;
    printf("%s clicked\n", nameOf(object));
    fflush(stdout);
}

static void toggled(GObject *object, gpointer data)
{
    (void)data;
    gboolean active = FALSE;
    g_object_get(object, "active", &active, NULL);
    printf("%s active=%d\n", nameOf(object), active ? 1 : 0);
    fflush(stdout);
}

static void changed(GObject *object, gpointer data)
{
    (void)data;
    gchar *text = NULL;
    g_object_get(object, "text", &text, NULL);
    printf("%s=%s\n", nameOf(object), text ? text : "");
    fflush(stdout);
    g_free(text);
}

static gboolean has(GObject *object, const char *signal)
{
    return g_signal_lookup(signal, G_OBJECT_TYPE(object)) != 0;
}

static gboolean command(GIOChannel *input, GIOCondition condition, gpointer data)
{
    (void)condition;
    GtkBuilder *builder = data;
    gchar *line = NULL;
    gsize length = 0;
    if (g_io_channel_read_line(input, &line, &length, NULL, NULL) != G_IO_STATUS_NORMAL || !line)
        return FALSE; /* input closed: no more commands */
    g_strchomp(line);
    gchar **words = g_strsplit(line, " ", 4);
    if (g_strv_length(words) == 4 && strcmp(words[0], "set") == 0) {
        GObject *object = gtk_builder_get_object(builder, words[1]);
        if (object && g_object_class_find_property(G_OBJECT_GET_CLASS(object), words[2])) {
            g_object_set(object, words[2], words[3], NULL);
            printf("%s %s=%s\n", words[1], words[2], words[3]);
            fflush(stdout);
        }
    }
    g_strfreev(words);
    g_free(line);
    return TRUE;
}

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    if (argc != 2) {
        fprintf(stderr, "usage: %s form.ui\n", argv[0]);
        return 2;
    }
    GtkBuilder *builder = gtk_builder_new_from_file(argv[1]);
    GObject *window = gtk_builder_get_object(builder, "window");
    if (!window) {
        fprintf(stderr, "%s has no object \"window\"\n", argv[1]);
        return 2;
    }
    GSList *objects = gtk_builder_get_objects(builder);
    for (GSList *it = objects; it; it = it->next) {
        GObject *object = G_OBJECT(it->data);
        if (has(object, "toggled"))
            g_signal_connect(object, "toggled", G_CALLBACK(toggled), NULL);
        else if (has(object, "clicked"))
            g_signal_connect(object, "clicked", G_CALLBACK(clicked), NULL);
        if (has(object, "changed") && g_object_class_find_property(G_OBJECT_GET_CLASS(object), "text"))
            g_signal_connect(object, "changed", G_CALLBACK(changed), NULL);
    }
    g_slist_free(objects);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GIOChannel *input = g_io_channel_unix_new(0);
    g_io_add_watch(input, G_IO_IN | G_IO_HUP, command, builder);
    gtk_widget_show(GTK_WIDGET(window));
    printf("ready\n");
    fflush(stdout);
    gtk_main();
    return 0;
}
