<?php

use Illuminate\Database\Migrations\Migration;
use Illuminate\Database\Schema\Blueprint;
use Illuminate\Support\Facades\Schema;

return new class extends Migration {
    public function up(): void
    {
        Schema::create('qv_blog_posts', function (Blueprint $table) {
            $table->id();
            $table->string('title');
            $table->string('slug')->unique();
            $table->longText('body')->nullable();
            $table->string('meta_title')->nullable();
            $table->text('meta_description')->nullable();
            $table->string('featured_image_url', 2048)->nullable();
            $table->string('featured_image_alt')->nullable();
            $table->string('article_type')->nullable()->index();
            $table->string('focus_keyword')->nullable();
            $table->json('secondary_keywords')->nullable();
            $table->json('tags')->nullable();
            $table->json('faq_items')->nullable();
            $table->foreignId('category_id')->nullable()->constrained('qv_blog_categories')->nullOnDelete();
            $table->string('cluster_slug')->nullable()->index();
            $table->string('author')->nullable();
            $table->boolean('published')->default(false);
            $table->timestamp('published_at')->nullable();
            $table->timestamps();
        });
    }

    public function down(): void
    {
        Schema::dropIfExists('qv_blog_posts');
    }
};
