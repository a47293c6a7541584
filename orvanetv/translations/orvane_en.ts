<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>UIControl</name>
    <message>
        <location filename="../include/orvanetv/ui_texts.h" line="13"/>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <location filename="../include/orvanetv/ui_texts.h" line="15"/>
        <source>messagecard.question.ongoing.recordings</source>
        <translation>Recordings in progress</translation>
    </message>
    <message>
        <location filename="../include/orvanetv/ui_texts.h" line="17"/>
        <source>messagecard.confirm.following.recordings.stop</source>
        <translation>Closing stops the following recordings. Close anyway?</translation>
    </message>
</context>
</TS>
