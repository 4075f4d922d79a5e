<?php

use Illuminate\Database\Migrations\Migration;
use Illuminate\Database\Schema\Blueprint;
use Illuminate\Support\Facades\Schema;

return new class extends Migration {
    public function up(): void
    {
        // Which article of the app each stored post holds, so that an update meant for another
        // article never lands on it. Kept beside the posts, so a host's own post model needs no
        // extra column.
        Schema::create('qv_post_articles', function (Blueprint $table) {
            $table->id();
            $table->string('post_id', 64)->unique();
            $table->string('article_ref', 100)->index();
            $table->timestamps();
        });
        // The addresses a post had before its slug or category changed; they answer with a
        // permanent redirect to where the post is now.
        Schema::create('qv_post_redirects', function (Blueprint $table) {
            $table->id();
            $table->string('path', 400)->index();
            $table->string('post_id', 64);
            $table->timestamps();
        });
    }

    public function down(): void
    {
        Schema::dropIfExists('qv_post_redirects');
        Schema::dropIfExists('qv_post_articles');
    }
};
