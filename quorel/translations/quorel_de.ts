<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>CInfoPanel</name>
    <message>
        <source>File name</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Rate</source>
        <translation>Rate</translation>
    </message>
    <message>
        <source>ch</source>
        <translation>Kan</translation>
    </message>
    <message>
        <source>Bits</source>
        <translation>Bits</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Typ</translation>
    </message>
    <message>
        <source>CT</source>
        <translation>KT</translation>
    </message>
    <message>
        <source>Compression</source>
        <translation>Kompression</translation>
    </message>
    <message>
        <source>Task</source>
        <translation>Aufgabe</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Work list</source>
        <translation>Arbeitsliste</translation>
    </message>
    <message>
        <source>n/a</source>
        <translation>k. A.</translation>
    </message>
    <message>
        <source>Drop .wav or .csf files here</source>
        <translation>.wav- oder .csf-Dateien hier ablegen</translation>
    </message>
    <message>
        <source>The file&apos;s name (rest the pointer on one for its whole path)</source>
        <translation>Der Name der Datei (den Zeiger darauf ruhen lassen zeigt den ganzen Pfad)</translation>
    </message>
    <message>
        <source>Sample rate, in samples per second</source>
        <translation>Abtastrate, in Abtastwerten je Sekunde</translation>
    </message>
    <message>
        <source>Channels</source>
        <translation>Kanäle</translation>
    </message>
    <message>
        <source>Bits per sample</source>
        <translation>Bit je Abtastwert</translation>
    </message>
    <message>
        <source>wav: a sound as it is; csf: a compressed sound</source>
        <translation>wav: ein Klang, wie er ist; csf: ein komprimierter Klang</translation>
    </message>
    <message>
        <source>The compression type of a compressed file</source>
        <translation>Der Kompressionstyp einer komprimierten Datei</translation>
    </message>
    <message>
        <source>The compressed size as a share of the sound&apos;s: stored in a .csf file, or what compressing a .wav file here achieved</source>
        <translation>Die komprimierte Größe als Anteil der des Klangs: in einer .csf-Datei gespeichert oder was das Komprimieren einer .wav-Datei hier erreicht hat</translation>
    </message>
    <message>
        <source>What is done with the file</source>
        <translation>Was mit der Datei geschieht</translation>
    </message>
    <message>
        <source>How far the job has come; why it failed, over a failed one</source>
        <translation>Wie weit die Aufgabe ist; über einer fehlgeschlagenen, warum sie fehlschlug</translation>
    </message>
</context>
<context>
    <name>CMainWin</name>
    <message>
        <source>Cannot open file!</source>
        <translation>Datei kann nicht geöffnet werden!</translation>
    </message>
    <message>
        <source>Cannot remove file!</source>
        <translation>Datei kann nicht entfernt werden!</translation>
    </message>
    <message>
        <source>Cannot open files!</source>
        <translation>Dateien können nicht geöffnet werden!</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>Anhalten</translation>
    </message>
    <message>
        <source>Sound files (*.wav *.csf)</source>
        <translation>Klangdateien (*.wav *.csf)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>File in use</source>
        <translation>Datei in Arbeit</translation>
    </message>
    <message>
        <source>This file is being worked on now and was not added again:
</source>
        <translation>An dieser Datei wird gerade gearbeitet; sie wurde nicht noch einmal hinzugefügt:
</translation>
    </message>
    <message>
        <source>These files are being worked on now and were not added again:
</source>
        <translation>An diesen Dateien wird gerade gearbeitet; sie wurden nicht noch einmal hinzugefügt:
</translation>
    </message>
    <message>
        <source>Drop &quot;.wav&quot; files here to compress them, &quot;.csf&quot; files to decompress them</source>
        <translation>„.wav“-Dateien hier ablegen, um sie zu komprimieren, „.csf“-Dateien, um sie zu dekomprimieren</translation>
    </message>
    <message>
        <source>Drop sound files here to play them</source>
        <translation>Klangdateien hier ablegen, um sie abzuspielen</translation>
    </message>
    <message>
        <source>(De)Compress</source>
        <translation>(De)Komprimieren</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>About Quorel</source>
        <translation>Über Quorel</translation>
    </message>
    <message>
        <source>Quorel %1

Lossless compression of 8-bit mono sound files.
Drop &quot;.wav&quot; files on the window to compress them to &quot;.csf&quot;,
&quot;.csf&quot; files to turn them back into &quot;.wav&quot;,
and any of them on the notes to play them.

Free software under the MIT licence.</source>
        <translation>Quorel %1

Verlustfreie Kompression von 8-Bit-Mono-Klangdateien.
„.wav“-Dateien auf dem Fenster ablegen, um sie zu „.csf“ zu komprimieren,
„.csf“-Dateien, um sie wieder in „.wav“ zu verwandeln,
und jede davon auf den Noten, um sie abzuspielen.

Freie Software unter der MIT-Lizenz.</translation>
    </message>
    <message>
        <source>%1 files were not added:</source>
        <translation>%1 Dateien wurden nicht hinzugefügt:</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>und %1 weitere</translation>
    </message>
    <message>
        <source>Stop the running job of %1?</source>
        <translation>Die laufende Aufgabe von %1 anhalten?</translation>
    </message>
    <message>
        <source>Stop the running jobs of %1 entries?</source>
        <translation>Die laufenden Aufgaben von %1 Einträgen anhalten?</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Anhalten</translation>
    </message>
    <message>
        <source>&amp;Go on</source>
        <translation>&amp;Weitermachen</translation>
    </message>
    <message>
        <source>Quit Quorel?</source>
        <translation>Quorel beenden?</translation>
    </message>
    <message>
        <source>How to use Quorel</source>
        <translation>So benutzt man Quorel</translation>
    </message>
    <message>
        <source>What a stopped compression or decompression has written so far is removed.</source>
        <translation>Was eine angehaltene Kompression oder Dekompression bis dahin geschrieben hat, wird entfernt.</translation>
    </message>
    <message>
        <source>No file manager could open %1.</source>
        <translation>Kein Dateimanager konnte %1 öffnen.</translation>
    </message>
    <message>
        <source>Cannot open folder!</source>
        <translation>Ordner kann nicht geöffnet werden!</translation>
    </message>
    <message>
        <source>1 file is not done. Quit anyway?</source>
        <translation>1 Datei ist nicht fertig. Trotzdem beenden?</translation>
    </message>
    <message>
        <source>%1 files are not done. Quit anyway?</source>
        <translation>%1 Dateien sind nicht fertig. Trotzdem beenden?</translation>
    </message>
    <message>
        <source>A running job stops and what it has written so far is removed; waiting ones are not started, and the list is not kept.</source>
        <translation>Eine laufende Aufgabe wird angehalten und was sie bis dahin geschrieben hat, entfernt; wartende werden nicht begonnen, und die Liste wird nicht behalten.</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Abbrechen</translation>
    </message>
    <message>
        <source>%1 of %2 done</source>
        <translation>%1 von %2 fertig</translation>
    </message>
    <message>
        <source>, %1 failed</source>
        <translation>, %1 fehlgeschlagen</translation>
    </message>
    <message>
        <source>Drop &quot;.wav&quot; files on the list (or on the swirl at the right) to compress them into &quot;.csf&quot; files beside them, and &quot;.csf&quot; files to turn them back into &quot;.wav&quot;.

Drop any of them on the notes to play them; a double click on an entry plays its sound.

File &gt; (De)Compress… and Play… choose files in a dialog. File &gt; Smallest files makes compressed files as small as the format allows, and compresses very quiet sounds too.

Click an entry to select it, Ctrl+click to add or take one away, Shift+click for a range; Edit &gt; Stop (Esc) stops the selected jobs, Retry (Ctrl+R) runs ended ones again, Remove selected (Del) takes entries off the list. The right button opens the same commands.

View switches between Job Status, File Info and Compress Info (Ctrl+1, 2, 3).</source>
        <translation>„.wav“-Dateien auf der Liste (oder auf dem Wirbel rechts) ablegen, um sie zu „.csf“-Dateien daneben zu komprimieren, und „.csf“-Dateien, um sie wieder in „.wav“ zu verwandeln.

Jede davon auf den Noten ablegen, um sie abzuspielen; ein Doppelklick auf einen Eintrag spielt seinen Klang ab.

Datei &gt; (De)Komprimieren… und Abspielen… wählen Dateien in einem Dialog. Datei &gt; Kleinste Dateien macht komprimierte Dateien so klein, wie das Format es erlaubt, und komprimiert auch sehr leise Klänge.

Einen Eintrag anklicken, um ihn auszuwählen, Strg+Klick, um einen hinzuzunehmen oder wegzunehmen, Umschalt+Klick für einen Bereich; Bearbeiten &gt; Anhalten (Esc) hält die ausgewählten Aufgaben an, Wiederholen (Strg+R) führt beendete noch einmal aus, Ausgewählte entfernen (Entf) nimmt Einträge aus der Liste. Die rechte Maustaste öffnet dieselben Befehle.

Ansicht wechselt zwischen Aufgabenstatus, Dateiangaben und Kompressionsangaben (Strg+1, 2, 3).</translation>
    </message>
</context>
<context>
    <name>CQuorel</name>
    <message>
        <source>Cannot process file </source>
        <translation>Datei kann nicht verarbeitet werden: </translation>
    </message>
    <message>
        <source>Invalid file type!</source>
        <translation>Ungültiger Dateityp!</translation>
    </message>
    <message>
        <source>Cannot read file!</source>
        <translation>Datei kann nicht gelesen werden!</translation>
    </message>
    <message>
        <source>Cannot write file!</source>
        <translation>Datei kann nicht geschrieben werden!</translation>
    </message>
    <message>
        <source>Cannot play file!</source>
        <translation>Datei kann nicht abgespielt werden!</translation>
    </message>
    <message>
        <source>File too large!</source>
        <translation>Datei zu groß!</translation>
    </message>
    <message>
        <source>File exists!</source>
        <translation>Datei existiert bereits!</translation>
    </message>
    <message>
        <source>the scratch file</source>
        <translation>die Arbeitsdatei</translation>
    </message>
    <message>
        <source>stopped by the user</source>
        <translation>vom Benutzer angehalten</translation>
    </message>
    <message>
        <source>Replace file?</source>
        <translation>Datei ersetzen?</translation>
    </message>
    <message>
        <source>cannot write %1: a file of that name appeared while the job ran, and was kept</source>
        <translation>%1 kann nicht geschrieben werden: eine Datei dieses Namens ist während der Aufgabe entstanden und wurde behalten</translation>
    </message>
    <message>
        <source>the output</source>
        <translation>die Ausgabe</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>%1 already exists. Replace it?

The new file would be compressed from %2, in %3.</source>
        <translation>%1 existiert bereits. Ersetzen?

Die neue Datei würde aus %2 komprimiert, in %3.</translation>
    </message>
    <message>
        <source>%1 already exists. Replace it?

The new file would be decompressed from %2, in %3.</source>
        <translation>%1 existiert bereits. Ersetzen?

Die neue Datei würde aus %2 dekomprimiert, in %3.</translation>
    </message>
    <message>
        <source>&amp;Replace</source>
        <translation>&amp;Ersetzen</translation>
    </message>
    <message>
        <source>Replace &amp;All</source>
        <translation>&amp;Alle ersetzen</translation>
    </message>
    <message>
        <source>&amp;Skip</source>
        <translation>Ü&amp;berspringen</translation>
    </message>
    <message>
        <source>S&amp;kip All</source>
        <translation>A&amp;lle überspringen</translation>
    </message>
    <message>
        <source>skipped: %1 already exists and was kept</source>
        <translation>übersprungen: %1 existiert bereits und wurde behalten</translation>
    </message>
    <message>
        <source>Don&apos;t show further failures</source>
        <translation>Weitere Fehler nicht zeigen</translation>
    </message>
    <message>
        <source>Compress with Quorel?</source>
        <translation>Mit Quorel komprimieren?</translation>
    </message>
    <message>
        <source>Compress 1 file with Quorel? It is written beside itself as a .csf file; the original is kept.</source>
        <translation>1 Datei mit Quorel komprimieren? Sie wird daneben als .csf-Datei geschrieben; das Original bleibt erhalten.</translation>
    </message>
    <message>
        <source>Compress %1 files with Quorel? Each is written beside itself as a .csf file; the originals are kept.</source>
        <translation>%1 Dateien mit Quorel komprimieren? Jede wird daneben als .csf-Datei geschrieben; die Originale bleiben erhalten.</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>und %1 weitere</translation>
    </message>
    <message>
        <source>&amp;Compress</source>
        <translation>&amp;Komprimieren</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>CWorkItem</name>
    <message>
        <source>Compress</source>
        <translation>Komprimieren</translation>
    </message>
    <message>
        <source>Decompress</source>
        <translation>Dekomprimieren</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>Abspielen</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Finished</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Gescheitert</translation>
    </message>
    <message>
        <source>Stopped</source>
        <translation>Angehalten</translation>
    </message>
    <message>
        <source>Skipped</source>
        <translation>Übersprungen</translation>
    </message>
</context>
<context>
    <name>FailureText</name>
    <message>
        <source>unknown cause</source>
        <translation>unbekannte Ursache</translation>
    </message>
    <message>
        <source>%1 channel, %2 bit per sample</source>
        <translation>%1 Kanal, %2 Bit je Abtastwert</translation>
    </message>
    <message>
        <source>%1 channel, %2 bits per sample</source>
        <translation>%1 Kanal, %2 Bit je Abtastwert</translation>
    </message>
    <message>
        <source>%1 channels, %2 bit per sample</source>
        <translation>%1 Kanäle, %2 Bit je Abtastwert</translation>
    </message>
    <message>
        <source>%1 channels, %2 bits per sample</source>
        <translation>%1 Kanäle, %2 Bit je Abtastwert</translation>
    </message>
    <message>
        <source>it has no usable format chunk</source>
        <translation>sie hat keinen brauchbaren Format-Chunk</translation>
    </message>
    <message>
        <source>its format or data chunk is missing or invalid</source>
        <translation>ihr Format- oder Daten-Chunk fehlt oder ist ungültig</translation>
    </message>
    <message>
        <source>its RIFF chunks cannot be read</source>
        <translation>ihre RIFF-Chunks können nicht gelesen werden</translation>
    </message>
    <message>
        <source>unknown compression type %1</source>
        <translation>unbekannter Kompressionstyp %1</translation>
    </message>
    <message>
        <source>its compression ratio is not a number</source>
        <translation>ihr Kompressionsverhältnis ist keine Zahl</translation>
    </message>
    <message>
        <source>its sample rate or sample size is 0</source>
        <translation>ihre Abtastrate oder Abtastgröße ist 0</translation>
    </message>
    <message>
        <source>it holds no compressed data</source>
        <translation>sie enthält keine komprimierten Daten</translation>
    </message>
    <message>
        <source>the compressed data does not decode</source>
        <translation>die komprimierten Daten lassen sich nicht dekodieren</translation>
    </message>
    <message>
        <source>it ends inside its header</source>
        <translation>sie endet in ihrem Kopf</translation>
    </message>
    <message>
        <source>it holds less than its header says</source>
        <translation>sie enthält weniger, als ihr Kopf angibt</translation>
    </message>
    <message>
        <source>it ends before all of it is read</source>
        <translation>sie endet, bevor alles gelesen ist</translation>
    </message>
    <message>
        <source>the sound device refused to count in samples</source>
        <translation>das Klanggerät zählt nicht in Abtastwerten</translation>
    </message>
    <message>
        <source>the player cannot read it as a PCM WAVE file</source>
        <translation>der Abspieler kann sie nicht als PCM-WAVE-Datei lesen</translation>
    </message>
    <message>
        <source>the player cannot open it</source>
        <translation>der Abspieler kann sie nicht öffnen</translation>
    </message>
    <message>
        <source>the sound output cannot take its format</source>
        <translation>die Klangausgabe kann ihr Format nicht wiedergeben</translation>
    </message>
    <message>
        <source>it holds no samples</source>
        <translation>sie enthält keine Abtastwerte</translation>
    </message>
    <message>
        <source>the sound device did not start</source>
        <translation>das Klanggerät ist nicht angelaufen</translation>
    </message>
    <message>
        <source>cannot be decompressed: it decodes to more than a WAVE file can hold</source>
        <translation>kann nicht dekomprimiert werden: sie ergibt mehr, als eine WAVE-Datei fassen kann</translation>
    </message>
    <message>
        <source>too large for the file format</source>
        <translation>zu groß für das Dateiformat</translation>
    </message>
    <message>
        <source>too large: a WAVE file holds at most %1 bytes of samples</source>
        <translation>zu groß: eine WAVE-Datei fasst höchstens %1 Byte Abtastwerte</translation>
    </message>
    <message>
        <source>cannot open: not a regular file (a named pipe)</source>
        <translation>kann nicht geöffnet werden: keine reguläre Datei (eine benannte Pipe)</translation>
    </message>
    <message>
        <source>cannot open: not a regular file (a socket)</source>
        <translation>kann nicht geöffnet werden: keine reguläre Datei (ein Socket)</translation>
    </message>
    <message>
        <source>cannot open: not a regular file (a device)</source>
        <translation>kann nicht geöffnet werden: keine reguläre Datei (ein Gerät)</translation>
    </message>
    <message>
        <source>cannot open: not a regular file</source>
        <translation>kann nicht geöffnet werden: keine reguläre Datei</translation>
    </message>
    <message>
        <source>the output</source>
        <translation>die Ausgabe</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fehlgeschlagen</translation>
    </message>
    <message>
        <source>cannot open: %1</source>
        <translation>kann nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>cannot read the folder: %1</source>
        <translation>der Ordner kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>cannot read: %1</source>
        <translation>kann nicht gelesen werden: %1</translation>
    </message>
    <message>
        <source>cannot write %1: too many outputs at once</source>
        <translation>%1 kann nicht geschrieben werden: zu viele Ausgaben auf einmal</translation>
    </message>
    <message>
        <source>cannot keep a copy in the scratch folder: %1</source>
        <translation>im Arbeitsordner kann keine Kopie angelegt werden: %1</translation>
    </message>
    <message>
        <source>cannot write %1: %2</source>
        <translation>%1 kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>exists (use -f to replace it)</source>
        <translation>existiert bereits (-f ersetzt sie)</translation>
    </message>
    <message>
        <source>%1: exists (use -f to replace it)</source>
        <translation>%1: existiert bereits (-f ersetzt sie)</translation>
    </message>
    <message>
        <source>cannot write %1: it is the input itself</source>
        <translation>%1 kann nicht geschrieben werden: es ist die Eingabe selbst</translation>
    </message>
    <message>
        <source>not a sound file (a name ending in .wav or .csf is expected)</source>
        <translation>keine Klangdatei (ein Name auf .wav oder .csf wird erwartet)</translation>
    </message>
    <message>
        <source>not a WAVE file (it is empty)</source>
        <translation>keine WAVE-Datei (sie ist leer)</translation>
    </message>
    <message>
        <source>not a WAVE file (it is a compressed sound file; -z compresses WAVE files only)</source>
        <translation>keine WAVE-Datei (sie ist eine komprimierte Klangdatei; -z komprimiert nur WAVE-Dateien)</translation>
    </message>
    <message>
        <source>not a WAVE file (no RIFF WAVE header)</source>
        <translation>keine WAVE-Datei (kein RIFF-WAVE-Kopf)</translation>
    </message>
    <message>
        <source>not a compressed sound file (it is empty)</source>
        <translation>keine komprimierte Klangdatei (sie ist leer)</translation>
    </message>
    <message>
        <source>not a compressed sound file (it is a WAVE file; -d decompresses compressed sound files only)</source>
        <translation>keine komprimierte Klangdatei (sie ist eine WAVE-Datei; -d dekomprimiert nur komprimierte Klangdateien)</translation>
    </message>
    <message>
        <source>not a compressed sound file (no &quot;csf&quot; signature)</source>
        <translation>keine komprimierte Klangdatei (keine „csf“-Signatur)</translation>
    </message>
    <message>
        <source>not a sound file (it is empty)</source>
        <translation>keine Klangdatei (sie ist leer)</translation>
    </message>
    <message>
        <source>not a sound file (neither a WAVE file nor a compressed sound file)</source>
        <translation>keine Klangdatei (weder eine WAVE-Datei noch eine komprimierte Klangdatei)</translation>
    </message>
    <message>
        <source>not supported: not PCM sound (format tag %1)</source>
        <translation>nicht unterstützt: kein PCM-Klang (Formatkennung %1)</translation>
    </message>
    <message>
        <source>not supported: %1 (only mono, at most 8 bits)</source>
        <translation>nicht unterstützt: %1 (nur Mono, höchstens 8 Bit)</translation>
    </message>
    <message>
        <source>damaged: %1</source>
        <translation>beschädigt: %1</translation>
    </message>
    <message>
        <source>cut short: %1</source>
        <translation>abgeschnitten: %1</translation>
    </message>
    <message>
        <source>cannot be compressed: it holds no samples</source>
        <translation>kann nicht komprimiert werden: sie enthält keine Abtastwerte</translation>
    </message>
    <message>
        <source>cannot be compressed: it has fewer than two samples</source>
        <translation>kann nicht komprimiert werden: sie hat weniger als zwei Abtastwerte</translation>
    </message>
    <message>
        <source>cannot be compressed: it is too quiet (no two neighbouring samples differ by %1 or more)</source>
        <translation>kann nicht komprimiert werden: sie ist zu leise (keine zwei benachbarten Abtastwerte unterscheiden sich um %1 oder mehr)</translation>
    </message>
    <message>
        <source>cannot be compressed: it is too noisy for the coder (it would not get smaller)</source>
        <translation>kann nicht komprimiert werden: sie rauscht zu sehr für den Kodierer (sie würde nicht kleiner)</translation>
    </message>
    <message>
        <source>cannot write %1: the system took none of the data (no room left?)</source>
        <translation>%1 kann nicht geschrieben werden: das System hat keine der Daten genommen (kein Platz mehr?)</translation>
    </message>
    <message>
        <source>not enough memory</source>
        <translation>nicht genug Speicher</translation>
    </message>
    <message>
        <source>cannot be compressed: the coder failed on it</source>
        <translation>kann nicht komprimiert werden: der Kodierer ist an ihr gescheitert</translation>
    </message>
    <message>
        <source>cannot play: no sound output (is a sound server running?)</source>
        <translation>kann nicht abgespielt werden: keine Klangausgabe (läuft ein Klangserver?)</translation>
    </message>
    <message>
        <source>cannot play: %1</source>
        <translation>kann nicht abgespielt werden: %1</translation>
    </message>
    <message>
        <source>cannot play: the sound stopped before its end (did the sound server go away?)</source>
        <translation>kann nicht abgespielt werden: der Klang brach vor seinem Ende ab (ist der Klangserver verschwunden?)</translation>
    </message>
    <message>
        <source>cannot make a scratch folder: %1</source>
        <translation>es kann kein Arbeitsordner angelegt werden: %1</translation>
    </message>
    <message>
        <source>standard output is a terminal: sound data is not written there (redirect it, or use -o FILE)</source>
        <translation>die Standardausgabe ist ein Terminal: dorthin werden keine Klangdaten geschrieben (umleiten oder -o DATEI verwenden)</translation>
    </message>
    <message>
        <source>the output is complete, but the input cannot be removed: %1</source>
        <translation>die Ausgabe ist vollständig, aber die Eingabe kann nicht entfernt werden: %1</translation>
    </message>
    <message>
        <source>written by a newer version of the format; it may not decode correctly</source>
        <translation>von einer neueren Version des Formats geschrieben; sie wird vielleicht nicht richtig dekodiert</translation>
    </message>
    <message>
        <source>cut short: the header says %1 samples, the file holds %2</source>
        <translation>abgeschnitten: der Kopf nennt %1 Abtastwerte, die Datei enthält %2</translation>
    </message>
</context>
<context>
    <name>Menu</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Datei</translation>
    </message>
    <message>
        <source>&amp;Play</source>
        <translation>&amp;Abspielen</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Bearbeiten</translation>
    </message>
    <message>
        <source>&amp;Select All</source>
        <translation>&amp;Alle auswählen</translation>
    </message>
    <message>
        <source>&amp;Deselect All</source>
        <translation>Auswahl a&amp;ufheben</translation>
    </message>
    <message>
        <source>Select &amp;Finished</source>
        <translation>&amp;Fertige auswählen</translation>
    </message>
    <message>
        <source>&amp;Remove selected</source>
        <translation>Ausgewählte &amp;entfernen</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>A&amp;nhalten</translation>
    </message>
    <message>
        <source>&amp;View</source>
        <translation>&amp;Ansicht</translation>
    </message>
    <message>
        <source>&amp;Job Status</source>
        <translation>&amp;Aufgabenstatus</translation>
    </message>
    <message>
        <source>&amp;File Info</source>
        <translation>&amp;Dateiangaben</translation>
    </message>
    <message>
        <source>&amp;Compress Info</source>
        <translation>&amp;Kompressionsangaben</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Hilfe</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>Ü&amp;ber</translation>
    </message>
    <message>
        <source>Re&amp;try</source>
        <translation>&amp;Wiederholen</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Entfernen</translation>
    </message>
    <message>
        <source>Open Containing &amp;Folder</source>
        <translation>Enthaltenden &amp;Ordner öffnen</translation>
    </message>
    <message>
        <source>(De)&amp;Compress…</source>
        <translation>(De)&amp;Komprimieren…</translation>
    </message>
    <message>
        <source>&amp;Play…</source>
        <translation>&amp;Abspielen…</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Beenden</translation>
    </message>
    <message>
        <source>&amp;How to Use</source>
        <translation>&amp;So geht’s</translation>
    </message>
    <message>
        <source>&amp;Smallest files</source>
        <translation>&amp;Kleinste Dateien</translation>
    </message>
</context>
<context>
    <name>TApplication</name>
    <message>
        <source>The program could not start (error %1).</source>
        <translation>Das Programm konnte nicht starten (Fehler %1).</translation>
    </message>
</context>
<context>
    <name>TFileDialog</name>
    <message>
        <source>File Open</source>
        <translation>Datei öffnen</translation>
    </message>
</context>
<context>
    <name>cerror</name>
    <message>
        <source>Memory error</source>
        <translation>Speicherfehler</translation>
    </message>
    <message>
        <source>File I/O error</source>
        <translation>Fehler bei der Dateiein- oder -ausgabe</translation>
    </message>
    <message>
        <source>Unexpected result!</source>
        <translation>Unerwartetes Ergebnis!</translation>
    </message>
    <message>
        <source>Invalid function call!</source>
        <translation>Ungültiger Funktionsaufruf!</translation>
    </message>
    <message>
        <source>Invalid parameter</source>
        <translation>Ungültiger Parameter</translation>
    </message>
    <message>
        <source>Array larger than one segment</source>
        <translation>Feld größer als ein Segment</translation>
    </message>
    <message>
        <source>Error!</source>
        <translation>Fehler!</translation>
    </message>
    <message>
        <source>Occured in:</source>
        <translation>Aufgetreten in:</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
</TS>
